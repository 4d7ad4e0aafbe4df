#include "collect/DataFetch.h"
#include "devices/VirtualDock.h"
#include "maintain/Maintenance.h"
#include "shell/PortAndFolder.h"
#include "shell/Startup.h"

#include <QApplication>

using namespace velkar;

// Builds the real services (real time, Qt dialogs, the INI settings store and the pen in its
// dock), the main window, connects every event to its handler and runs the load step.
int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(kApplicationTitle);

    RealClock clock;
    QtEventPump pump(clock);
    QtScheduler scheduler;
    QtDialogs dialogs;
    IniSettingsStore settings;
    VirtualDock dock(scheduler, clock);
    Services services{clock, pump, dialogs, settings, dock.link, dock.loader};

    frmDataInn window(services);
    dialogs.setParentWindow(&window);
    connectPortAndFolder(window);
    connectDataFetch(window);
    connectMaintenance(window);
    Form_Load(window);
    return QApplication::exec();
}
