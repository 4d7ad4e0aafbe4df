#pragma once

// Small helpers shared by the benchmarks: an isolated home, process CPU time, wall time, the
// resident-memory high-water mark, medians, and the one line format scripts/bench reads.

#include "tests/support/IsolatedHome.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QFile>
#include <QString>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <vector>

namespace velkar::bench {

// An isolated home (see tests/support/IsolatedHome.h), drawing offscreen, before any Qt object
// exists. Returns the folder.
inline QString isolateEnvironment() {
    const QString home = test::isolateHome(QStringLiteral("velkar-bench"));
    qputenv("QT_QPA_PLATFORM", "offscreen");
    return home;
}

// CPU time of the whole process (all threads), in seconds.
inline double processCpuSeconds() {
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

// A field of /proc/self/status in bytes ("VmHWM", "VmRSS"); 0 when it cannot be read.
inline qint64 statusBytes(const char* field) {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray prefix = QByteArray(field) + ':';
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith(prefix))
            return line.mid(prefix.size()).trimmed().split(' ').first().toLongLong() * 1024;
    }
    return 0;
}

inline double median(std::vector<double> values) {
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// Seconds that `work` takes, by the monotonic clock.
template <typename Work> double secondsOf(Work&& work) {
    QElapsedTimer timer;
    timer.start();
    work();
    return static_cast<double>(timer.nsecsElapsed()) / 1e9;
}

// The median of `repetitions` timings of `measured` and of `baseline`, taken in turns so that
// both see the same noise of the machine.
struct Paired {
    double measured = 0;
    double baseline = 0;
    double ratio() const { return baseline > 0 ? measured / baseline : 0; }
};
template <typename Measured, typename Baseline>
Paired pairedMedians(int repetitions, Measured&& measured, Baseline&& baseline) {
    std::vector<double> m;
    std::vector<double> b;
    for (int i = 0; i < repetitions; ++i) {
        b.push_back(secondsOf(baseline));
        m.push_back(secondsOf(measured));
    }
    return {median(m), median(b)};
}

// One figure for scripts/bench: "FIGURE|<name>|<value>|<bound>|<detail>". A bound of 0 means
// the figure is printed for information only. The numbers always carry a decimal point: the
// benchmarks run in the Norwegian locale, where printf would write a comma that the script's
// comparison reads as 0.
inline void reportFigure(const QString& name, double value, double bound, const QString& detail) {
    std::printf("FIGURE|%s|%s|%s|%s\n", qPrintable(name),
                qPrintable(QString::number(value, 'f', 4)), qPrintable(QString::number(bound)),
                qPrintable(detail));
    std::fflush(stdout);
}

inline QString mib(qint64 bytes) {
    return QString::number(static_cast<double>(bytes) / (1024.0 * 1024.0), 'f', 1) +
           QStringLiteral(" MiB");
}

inline QString ms(double seconds) {
    return QString::number(seconds * 1000, 'f', 1) + QStringLiteral(" ms");
}

} // namespace velkar::bench
