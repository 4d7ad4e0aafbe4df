// Start-up: process start to the window's first paint (offscreen) for the program's start-up
// sequence (bench_startup_app), divided by the same for a minimal Qt Widgets program
// (bench_startup_minimal). Both run many times in turns; the medians are compared, and each
// one's peak resident memory is printed beside it. The minimal program with a window of the
// program's size and one line of text (bench_startup_text) runs in the same turns as a
// reference: it shows what any window of that size showing text costs on this machine.
//
//     bench_startup [repetitions]
#include "bench/BenchSupport.h"

#include <sched.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QFileInfo>

#include <algorithm>
#include <cstdio>
#include <vector>

extern char** environ;

using namespace velkar::bench;

namespace {

struct Run {
    double seconds = 0;
    qint64 peakBytes = 0;
};

// The wall times of one program's runs and the highest peak resident memory among them.
struct Series {
    std::vector<double> seconds;
    qint64 peakBytes = 0;

    void add(const Run& run) {
        seconds.push_back(run.seconds);
        peakBytes = std::max(peakBytes, run.peakBytes);
    }
};

// Keeps this process, and so every program it starts, on the CPU it runs on now. The CPUs of a
// virtual machine need not be equally fast (on the machine of docs/performance.md one took a
// quarter longer for the same start-up), and programs landing on either at random made the
// medians jump; on one CPU the ratio is steady.
void stayOnThisCpu() {
    const int cpu = sched_getcpu();
    if (cpu < 0)
        return;
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(cpu, &one);
    sched_setaffinity(0, sizeof one, &one);
}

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
    stayOnThisCpu();
    const int repetitions = argc > 1 ? QByteArray(argv[1]).toInt() : 31;
    const QString folder = QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath();
    const QByteArray here = QFileInfo(folder).path().toLocal8Bit();
    const QByteArray app = here + "/bench_startup_app";
    const QByteArray minimal = here + "/bench_startup_minimal";
    const QByteArray text = here + "/bench_startup_text";

    runOnce(app); // the first run makes the virtual pen's state and the settings file
    runOnce(minimal);
    runOnce(text);
    Series appRuns;
    Series minimalRuns;
    Series textRuns;
    for (int i = 0; i < repetitions; ++i) {
        minimalRuns.add(runOnce(minimal));
        appRuns.add(runOnce(app));
        textRuns.add(runOnce(text));
    }
    const double appMedian = median(appRuns.seconds);
    const double minimalMedian = median(minimalRuns.seconds);
    const double textMedian = median(textRuns.seconds);
    reportFigure(QStringLiteral("start-up to first paint / minimal Qt program"),
                 appMedian / minimalMedian, 1.5,
                 QStringLiteral("program %1 (peak RSS %2), minimal %3 (peak RSS %4), %5 runs each")
                     .arg(ms(appMedian), mib(appRuns.peakBytes), ms(minimalMedian),
                          mib(minimalRuns.peakBytes))
                     .arg(repetitions));
    reportFigure(
        QStringLiteral("start-up peak memory / minimal Qt program"),
        static_cast<double>(appRuns.peakBytes) / static_cast<double>(minimalRuns.peakBytes), 0,
        QStringLiteral("program %1, minimal %2")
            .arg(mib(appRuns.peakBytes), mib(minimalRuns.peakBytes)));
    // The reference: what a window of the program's size showing one line of text adds to the
    // minimal program.
    reportFigure(QStringLiteral("start-up, same-size window with one line of text / minimal"),
                 textMedian / minimalMedian, 0,
                 QStringLiteral("with text %1 (peak RSS %2); the program / with text %3")
                     .arg(ms(textMedian), mib(textRuns.peakBytes))
                     .arg(appMedian / textMedian, 0, 'f', 2));
    return 0;
}
