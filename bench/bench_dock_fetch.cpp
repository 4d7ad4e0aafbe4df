// A fetch on real time through the program's window, the dock host velkar-dock.exe under
// wine64 and the test controls: the CPU time of the program, the host and the other processes
// of its Wine prefix (wineserver, the prefix's services) together, over the fetch's wall time.
//
//     bench_dock_fetch [fetches]
//
// The first fetch starts the host (and Wine's services in the fresh prefix) and is shown for
// information; the figure is the median of the fetches after it, with the host running, as the
// program meets every fetch but its first. Skipped with a message without wine64 or the host.
#include "bench/BenchSupport.h"
#include "bench/WineDock.h"
#include "collect/DataFetch.h"
#include "devices/controls/ControlsDock.h"
#include "devices/controls/WinePorts.h"
#include "shell/Handlers.h"
#include "shell/Startup.h"
#include "shell/frmDataInn.h"
#include "tests/support/CurrentFolder.h"
#include "tests/support/Fakes.h"
#include "tests/support/ProgramTexts.h"

#include <QApplication>
#include <QDir>

#include <cstdio>
#include <vector>

using namespace velkar;

int main(int argc, char** argv) {
    bench::isolateEnvironment();
    QApplication app(argc, argv);
    [[maybe_unused]] const int fetches = argc > 1 ? std::max(2, atoi(argv[1])) : 4;

    QString why;
    if (!bench::WineDock::available(why)) {
        std::printf("bench_dock_fetch skipped: %s\n", qPrintable(why));
        return 0;
    }
#if defined(VELKAR_WINE64) && defined(VELKAR_DOCK_HOST)
    bench::WineDock wine;
    if (!wine.ok) {
        std::fprintf(stderr, "the Wine prefix could not be set up\n");
        return 1;
    }
    wine.exportEnvironment();
    const QString data = wine.path(QStringLiteral("data"));
    const QString work = wine.path(QStringLiteral("work"));
    QDir().mkpath(data);
    QDir().mkpath(work);
    test::CurrentFolder cwd(work);
    // The dock's port leads to a device, as the port dialog sets it up; the program checks it
    // before every fetch. The test controls open no port, so /dev/null stands in.
    const dock::PortMapFailure mapFailure =
        dock::mapWinePort(QStringLiteral(VELKAR_WINE64), qEnvironmentVariable("WINEPREFIX"), 3,
                          QStringLiteral("/dev/null"));
    if (mapFailure.failed()) {
        std::fprintf(stderr, "COM3 could not be mapped (%d): %s\n", int(mapFailure.kind),
                     qPrintable(mapFailure.detail));
        return 1;
    }

    RealClock clock;
    QtEventPump pump(clock);
    test::ScriptedDialogs dialogs;
    IniSettingsStore settings(wine.path(QStringLiteral("config")));
    ControlsDock dock(dialogs);
    Services services{clock,
                      pump,
                      dialogs,
                      settings,
                      dock.link,
                      dock.loader,
                      wine.path(QStringLiteral("program"))};
    frmDataInn window(services);
    dock.host.setOperationFlag(&services.longOperationRunning);
    Form_Load(window);
    connectDataFetch(window);
    window.Label12->setText(data);
    window.setOplTag(QStringLiteral("3"));

    std::vector<double> shares;
    double firstShare = 0;
    QString detail;
    for (int i = 0; i < fetches; ++i) {
        dialogs.shown.clear();
        const double programBefore = bench::processCpuSeconds();
        const double prefixBefore = wine.prefixCpuSeconds();
        QElapsedTimer wall;
        wall.start();
        window.OPL->click();
        const double seconds = static_cast<double>(wall.nsecsElapsed()) / 1e9;
        const double program = bench::processCpuSeconds() - programBefore;
        int processes = 0;
        const double prefix = wine.prefixCpuSeconds(&processes) - prefixBefore;
        if (dialogs.texts() != QStringList{test::kFetched}) {
            std::fprintf(stderr, "fetch %d failed: %s\n", i + 1,
                         qPrintable(dialogs.texts().join(QStringLiteral(" | "))));
            return 1;
        }
        const double share = (program + prefix) / seconds;
        std::printf("fetch %d: wall %.2f s, program %.3f s, host and Wine (%d processes) %.3f s "
                    "CPU: %.4f\n",
                    i + 1, seconds, program, processes, prefix, share);
        if (i == 0) {
            firstShare = share;
        } else {
            shares.push_back(share);
            detail = QStringLiteral("last: wall %1 s, program %2 s, host and Wine %3 s CPU")
                         .arg(seconds, 0, 'f', 2)
                         .arg(program, 0, 'f', 3)
                         .arg(prefix, 0, 'f', 3);
        }
        for (const QString& name : QDir(data).entryList(QDir::Files))
            QFile::remove(data + u'/' + name);
    }
    bench::reportFigure(QStringLiteral("Fetch through the dock host under Wine, CPU / wall time"),
                        bench::median(shares), 0.03,
                        QStringLiteral("median of %1 fetches with the host running; %2")
                            .arg(shares.size())
                            .arg(detail));
    bench::reportFigure(QStringLiteral("First fetch, starting the host and Wine, CPU / wall time"),
                        firstShare, 0, QStringLiteral("for information"));
#endif
    return 0;
}
