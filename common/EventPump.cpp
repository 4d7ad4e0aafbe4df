#include "common/EventPump.h"

#include <QCoreApplication>
#include <QThread>
#include <QTimer>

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
    wakeUp.start(static_cast<int>(std::ceil(left * 1000)));
    QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
}

void QtEventPump::pause(double seconds) {
    if (seconds > 0)
        QThread::usleep(static_cast<unsigned long>(seconds * 1e6));
}

} // namespace velkar
