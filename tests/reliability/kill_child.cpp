// The program as main() builds it (real clock, Qt event pump and scheduler, the virtual pen in
// its dock with the state folder of VELKAR_VIRTUAL_PEN_DIR, the INI settings store), with
// dialogs that answer OK (and Ja) at once. It runs the load step and one click of OPL and prints
// a marker at each moment of the fetch:
//   MARK wake      the pen is being woken
//   MARK receive   the pen's file is on its way
//   MARK received  the pen's file lies in the data folder and the pen link reported the end;
//                  the fetch has not yet proven it
//   MARK replied   the reply that empties the pen has gone out
//   MARK reading   the result reader is listing the received lines
//   WINDOW ...     whether the window is enabled and shows the busy pointer
//   DONE           the fetch has ended
// With a moment's name as its argument it stops at that moment until it is killed, so that a
// kill lands exactly there. With --os-version, --os-transfer or --program-transfer first it
// clicks that maintenance button instead of OPL and waits a second for the pen's answers; it
// prints "LOADER <text>" for every report of the pen loader.
#include "collect/DataFetch.h"
#include "devices/virtual/VirtualDock.h"
#include "shell/Handlers.h"
#include "shell/PortAndFolder.h"
#include "shell/Startup.h"

#include <QApplication>

#include <cstdio>
#include <unistd.h>

using namespace velkar;

namespace {

QString holdAt;

void mark(const char* moment) {
    std::printf("MARK %s\n", moment);
    std::fflush(stdout);
    if (holdAt == QLatin1String(moment)) {
        for (;;)
            pause(); // until the parent's SIGKILL
    }
}

class AnsweringDialogs final : public Dialogs {
public:
    void message(const QString& text, Icon) override {
        std::printf("MESSAGE %s\n",
                    qPrintable(QString(text).replace(QLatin1String("\r\n"), " / ")));
        std::fflush(stdout);
    }
    bool askYesNo(const QString&) override { return true; }
    QString inputBox(const QString&, const QString&, const QString& defaultText) override {
        return defaultText;
    }
};

// The pen link as it is, with a marker once the reply has gone out.
class MarkingPenLink final : public PenLink {
public:
    explicit MarkingPenLink(PenLink& target) : target_(target) {
        connect(&target, &PenLink::TransferProgress, this, &PenLink::TransferProgress);
        connect(&target, &PenLink::TransferStatus, this, &PenLink::TransferStatus);
    }
    void SetProperty(int dispatchId, Value value) override {
        target_.SetProperty(dispatchId, value);
    }
    qint16 ReceiveFiles(qint32 mode, QString& folder, const QString& pattern) override {
        return target_.ReceiveFiles(mode, folder, pattern);
    }
    qint16 SendFiles(const QStringList& files, const QString& pattern) override {
        const qint16 result = target_.SendFiles(files, pattern);
        mark("replied");
        return result;
    }

private:
    PenLink& target_;
};

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(kApplicationTitle);
    QStringList arguments = QApplication::arguments().mid(1);
    const QString action = !arguments.isEmpty() && arguments.first().startsWith(u'-')
                               ? arguments.takeFirst()
                               : QString();
    holdAt = arguments.value(0);

    RealClock clock;
    QtEventPump pump(clock);
    QtScheduler scheduler;
    AnsweringDialogs dialogs;
    IniSettingsStore settings;
    VirtualDock dock(scheduler, clock);
    MarkingPenLink link(dock.link);
    Services services{clock, pump, dialogs, settings, link, dock.loader};

    frmDataInn window(services);
    connectPortAndFolder(window);
    FetchState& fetch = connectDataFetch(window);
    connectMaintenance(window);
    Form_Load(window);

    QObject::connect(&dock.loader, &PenLoader::ProgressStatus, &window,
                     [](qint16, qint16, qint16, const QString& text) {
                         std::printf("LOADER %s\n", qPrintable(text));
                         std::fflush(stdout);
                         if (text.contains(QLatin1String("Vekker")))
                             mark("wake");
                     });
    QObject::connect(&link, &PenLink::TransferStatus, &window,
                     [](qint16 status, const QString&, qint32, qint32) {
                         if (status == PenLink::kStatusComplete)
                             mark("received");
                     });
    QObject::connect(&link, &PenLink::TransferProgress, &window, [](qint32, qint16 count, qint32) {
        if (count > 0 && count < 100)
            mark("receive");
    });
    QObject::connect(window.List1Items, &QAbstractItemModel::rowsInserted, &window,
                     [] { mark("reading"); });

    const QHash<QString, QPushButton*> buttons{
        {QStringLiteral("--os-version"), window.Command4},
        {QStringLiteral("--os-transfer"), window.Command3},
        {QStringLiteral("--program-transfer"), window.Command1}};
    if (action.isEmpty()) {
        OPL_Click(window.services(), window, fetch, {window.oplTag(), window.Label12->text()});
    } else {
        buttons.value(action)->click();
        const double until = clock.elapsed() + 1.0;
        while (clock.elapsed() < until)
            pump.waitPass(until);
    }
    std::printf("WINDOW enabled=%d busy=%d\n", window.isEnabled(), window.isBusyPointer());
    std::printf("DONE\n");
    std::fflush(stdout);
    return 0;
}
