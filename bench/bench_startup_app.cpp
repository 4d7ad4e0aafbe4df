// The program's start-up for the start-up benchmark: main()'s exact sequence (the real
// services, the window, every handler connected, the load step that shows the window), and the
// process ends at the window's first paint.
#include "bench/ExitAtFirstPaint.h"
#include "collect/DataFetch.h"
#include "devices/VirtualDock.h"
#include "maintain/Maintenance.h"
#include "shell/PortAndFolder.h"
#include "shell/Startup.h"

#include <QApplication>

using namespace velkar;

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
    bench::ExitAtFirstPaint exitAtFirstPaint(window);
    dialogs.setParentWindow(&window);
    connectPortAndFolder(window);
    connectDataFetch(window);
    connectMaintenance(window);
    Form_Load(window);
    return QApplication::exec();
}
