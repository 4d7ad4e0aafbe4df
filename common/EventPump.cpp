#include "common/EventPump.h"

#include <QCoreApplication>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <cmath>

namespace velkar {

void QtEventPump::processPending() {
    QCoreApplication::processEvents(QEventLoop::AllEvents);
}

void QtEventPump::waitPass(double deadline) {
    const double left = deadline - clock_.elapsed();
    if (left <= 0) {
        processPending();
        return;
    }
    // A timer for the time left wakes the blocking pass at the deadline at the latest.
    QTimer wakeUp;
    wakeUp.setSingleShot(true);
    wakeUp.setTimerType(Qt::PreciseTimer);
#ifdef Q_OS_WIN
    // Windows' dispatcher may deliver another timer inside its wait without ending the pass
    // (measured under Wine: a 150 ms timer ended a 2 s pass only at its end), so a pass there
    // lasts 50 ms at most and the caller looks at its condition again.
    constexpr double kLongestPassSeconds = 0.05;
    wakeUp.start(static_cast<int>(std::ceil(std::min(left, kLongestPassSeconds) * 1000)));
#else
    wakeUp.start(static_cast<int>(std::ceil(left * 1000)));
#endif
    QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
}

void QtEventPump::pause(double seconds) {
    if (seconds > 0)
        QThread::usleep(static_cast<unsigned long>(seconds * 1e6));
}

} // namespace velkar
