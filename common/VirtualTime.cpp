#include "common/VirtualTime.h"

#include <QCoreApplication>

#include <cmath>

namespace velkar {

VirtualTimeline::VirtualTimeline(QDateTime wallClockAtZero)
    : wallAtZero_(std::move(wallClockAtZero)) {}

QDateTime VirtualTimeline::localNow() const {
    return wallAtZero_.addMSecs(static_cast<qint64>(now_ * 1000 + 0.5));
}

void VirtualTimeline::setWallClock(const QDateTime& localNowValue) {
    wallAtZero_ = localNowValue.addMSecs(-static_cast<qint64>(now_ * 1000 + 0.5));
}

void VirtualTimeline::after(double seconds, QObject* context, std::function<void()> work) {
    queue_.emplace(now_ + (seconds > 0 ? seconds : 0),
                   Work{QPointer<QObject>(context), context != nullptr, std::move(work)});
}

// Runs, in time order, every piece of work that is due now, also work that becomes due while
// this runs. Returns whether anything ran.
bool VirtualTimeline::runDue() {
    bool ran = false;
    while (!queue_.empty() && queue_.begin()->first <= now_) {
        Work work = std::move(queue_.begin()->second);
        queue_.erase(queue_.begin());
        if (work.hasContext && work.context.isNull())
            continue;
        work.run();
        ran = true;
    }
    return ran;
}

// Work whose context is gone would never run; it must not stop the clock on its way either.
void VirtualTimeline::dropAbandonedWork() {
    while (!queue_.empty() && queue_.begin()->second.hasContext &&
           queue_.begin()->second.context.isNull())
        queue_.erase(queue_.begin());
}

void VirtualTimeline::processPending() {
    ++passes_;
    QCoreApplication::processEvents(QEventLoop::AllEvents); // widgets' own posted events
    runDue();
}

void VirtualTimeline::waitPass(double deadline) {
    ++passes_;
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    if (runDue())
        return;
    dropAbandonedWork();
    double next = deadline;
    if (!queue_.empty() && queue_.begin()->first < next)
        next = queue_.begin()->first;
    // A pass always moves time on, as real time would: a wait that measures "elapsed - start <
    // seconds" may find itself a rounding error short of a deadline "start + seconds" that has
    // been reached, and would otherwise call again for ever.
    now_ = next > now_ ? next : std::nextafter(now_, HUGE_VAL);
    runDue();
}

void VirtualTimeline::advance(double seconds) {
    const double end = now_ + seconds;
    while (now_ < end)
        waitPass(end);
    runDue();
}

double VirtualTimeline::runUntilIdle(double limitSeconds) {
    const double end = now_ + limitSeconds;
    while (!queue_.empty() && now_ < end)
        waitPass(end);
    return now_;
}

} // namespace velkar
