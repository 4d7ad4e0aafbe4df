#include "collect/DataFetch.h"
#include "maintain/Maintenance.h"
#include "shell/PortAndFolder.h"
#include "shell/Startup.h"

#include <QApplication>

using namespace velkar;

namespace {

// Stand-ins until the pen's devices are built in.
class SilentPenLink final : public PenLink {
public:
    void SetProperty(int, Value) override {}
    qint16 ReceiveFiles(qint32, QString&, const QString&) override { return 0; }
    qint16 SendFiles(const QStringList&, const QString&) override { return 0; }
};
class SilentPenLoader final : public PenLoader {
public:
    void setPort(qint16) override {}
    void setFileName(const QString&) override {}
    void LoadFile() override {}
    void QueryOsVersion() override {}
    void WakeUp() override {}
};

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(kApplicationTitle);

    RealClock clock;
    QtEventPump pump(clock);
    QtDialogs dialogs;
    IniSettingsStore settings;
    SilentPenLink link;
    SilentPenLoader loader;
    Services services{clock, pump, dialogs, settings, link, loader};

    frmDataInn window(services);
    dialogs.setParentWindow(&window);
    connectPortAndFolder(window);
    connectDataFetch(window);
    connectMaintenance(window);
    Form_Load(window);
    return QApplication::exec();
}
