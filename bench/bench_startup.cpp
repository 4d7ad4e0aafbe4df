// Start-up: process start to the window's first paint (offscreen) for the program's start-up
// sequence (bench_startup_app), divided by the same for a minimal Qt Widgets program
// (bench_startup_minimal). Both run many times in turns; the medians are compared, and each
// one's peak resident memory is printed beside it.
//
//     bench_startup [repetitions]
#include "bench/BenchSupport.h"

#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QFileInfo>

#include <cstdio>

extern char** environ;

using namespace velkar::bench;

namespace {

struct Run {
    double seconds = 0;
    qint64 peakBytes = 0;
};

// Starts the program, waits for it to end and returns its wall time and peak resident memory.
Run runOnce(const QByteArray& program) {
    char* const args[] = {const_cast<char*>(program.constData()), nullptr};
    QElapsedTimer timer;
    timer.start();
    pid_t child = 0;
    if (posix_spawn(&child, program.constData(), nullptr, nullptr, args, environ) != 0)
        qFatal("cannot start %s", program.constData());
    int status = 0;
    rusage usage{};
    if (wait4(child, &status, 0, &usage) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        qFatal("%s did not end well (status %d)", program.constData(), status);
    return {static_cast<double>(timer.nsecsElapsed()) / 1e9, qint64(usage.ru_maxrss) * 1024};
}

} // namespace

int main(int argc, char** argv) {
    isolateEnvironment();
    const int repetitions = argc > 1 ? QByteArray(argv[1]).toInt() : 31;
    const QString folder = QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath();
    const QByteArray here = QFileInfo(folder).path().toLocal8Bit();
    const QByteArray app = here + "/bench_startup_app";
    const QByteArray minimal = here + "/bench_startup_minimal";

    runOnce(app); // the first run makes the virtual pen's state and the settings file
    runOnce(minimal);
    std::vector<double> appTimes;
    std::vector<double> minimalTimes;
    qint64 appPeak = 0;
    qint64 minimalPeak = 0;
    for (int i = 0; i < repetitions; ++i) {
        const Run m = runOnce(minimal);
        const Run a = runOnce(app);
        minimalTimes.push_back(m.seconds);
        appTimes.push_back(a.seconds);
        minimalPeak = std::max(minimalPeak, m.peakBytes);
        appPeak = std::max(appPeak, a.peakBytes);
    }
    const double appMedian = median(appTimes);
    const double minimalMedian = median(minimalTimes);
    reportFigure(QStringLiteral("start-up to first paint / minimal Qt program"),
                 appMedian / minimalMedian, 1.5,
                 QStringLiteral("program %1 (peak RSS %2), minimal %3 (peak RSS %4), %5 runs each")
                     .arg(ms(appMedian), mib(appPeak), ms(minimalMedian), mib(minimalPeak))
                     .arg(repetitions));
    reportFigure(QStringLiteral("start-up peak memory / minimal Qt program"),
                 static_cast<double>(appPeak) / static_cast<double>(minimalPeak), 0,
                 QStringLiteral("program %1, minimal %2").arg(mib(appPeak), mib(minimalPeak)));
    return 0;
}
