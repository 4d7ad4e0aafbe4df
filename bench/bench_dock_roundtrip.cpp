// A request's round trip through the dock host against one through a plain pipe to cat: the
// median of many property sets on the pen link (each a request line out and its answer back,
// waited for in the pipe), and the median of as many lines echoed by cat, taken in turns.
//
//     bench_dock_roundtrip [repetitions]
//
// The host is velkar-dock.exe under wine64 with the test controls in a fresh prefix when both
// were found at build time: the figure is then the whole way to a control's property and back.
// Else it is the scripted fake host of the tests, and the figure is the protocol's and the
// program's side's own cost, without Wine.
#include "bench/BenchSupport.h"
#include "bench/WineDock.h"
#include "devices/controls/ControlsDock.h"

#include <QCoreApplication>
#include <QProcess>

#include <cstdio>
#include <memory>

using namespace velkar;

namespace {

class NoDialogs final : public Dialogs {
public:
    void message(const QString& text, Icon) override {
        std::fprintf(stderr, "%s\n", qPrintable(text));
        failed = true;
    }
    bool askYesNo(const QString&) override { return false; }
    QString inputBox(const QString&, const QString&, const QString&) override { return {}; }
    bool failed = false;
};

} // namespace

int main(int argc, char** argv) {
    bench::isolateEnvironment();
    QCoreApplication app(argc, argv);
    const int repetitions = argc > 1 ? std::max(1, atoi(argv[1])) : 1000;

    NoDialogs dialogs;
    dock::DockOptions options;
    options.hostProgram = QStringLiteral(VELKAR_FAKE_DOCK_HOST);
    options.paths = dock::PathStyle::underWine(QStringLiteral("/nowhere"));
    QString hostName = QStringLiteral("fake host");
    QString why;
    std::unique_ptr<bench::WineDock> wine;
    const bool wineDock = bench::WineDock::available(why);
#if defined(VELKAR_WINE64) && defined(VELKAR_DOCK_HOST)
    if (wineDock) {
        wine = std::make_unique<bench::WineDock>();
        if (!wine->ok) {
            std::fprintf(stderr, "the Wine prefix could not be set up\n");
            return 1;
        }
        wine->exportEnvironment();
        options = dock::DockOptions::fromEnvironment();
        // The test controls open no port: every port number is a request like any other, not a
        // device to check first.
        options.portProblem = {};
        hostName = QStringLiteral("velkar-dock.exe under wine64");
    }
#endif
    if (!wineDock)
        std::printf("bench_dock_roundtrip: the scripted fake host (%s)\n", qPrintable(why));
    ControlsDock dock(dialogs, options);
    dock.link.SetProperty(PenLink::Port, qint16{1}); // starts the host, creates the control

    QProcess cat;
    cat.start(QStringLiteral("cat"), QStringList());
    if (!cat.waitForStarted()) {
        std::fprintf(stderr, "cat does not start\n");
        return 1;
    }
    const QByteArray line = "12 put 1 1 i2:3\n";
    qint16 port = 0;
    const bench::Paired medians = bench::pairedMedians(
        repetitions,
        [&] {
            port = static_cast<qint16>(port % 29 + 1);
            dock.link.SetProperty(PenLink::Port, port);
        },
        [&] {
            cat.write(line);
            while (!cat.canReadLine())
                cat.waitForReadyRead(1000);
            cat.readLine();
        });
    cat.closeWriteChannel();
    cat.waitForFinished();
    if (dialogs.failed)
        return 1;

    const auto us = [](double seconds) {
        return QString::number(seconds * 1e6, 'f', 0) + QStringLiteral(" µs");
    };
    const QString detail = QStringLiteral("%1 %2, pipe to cat %3, median of %4")
                               .arg(hostName, us(medians.measured), us(medians.baseline))
                               .arg(repetitions);
    bench::reportFigure(QStringLiteral("Dock request round trip (ms, median of property sets)"),
                        medians.measured * 1000, 5, detail);
    bench::reportFigure(QStringLiteral("Dock request round trip / pipe to cat round trip"),
                        medians.ratio(), 20, detail);
    return 0;
}
