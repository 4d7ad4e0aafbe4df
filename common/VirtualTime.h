#pragma once

#include "common/Clock.h"
#include "common/EventPump.h"
#include "common/Scheduler.h"

#include <map>

namespace velkar {

// Virtual time for tests and scripted runs: one timeline that is at once the elapsed-time
// clock, the local date and time, the event pump and the scheduler. A pump pass runs every
// piece of work that is due; when none is, it moves the clock forward to the next piece of
// work or to the wait's deadline. Waits of seconds then run in microseconds, the same way
// every time.
class VirtualTimeline final : public Clock, public EventPump, public Scheduler {
public:
    explicit VirtualTimeline(QDateTime wallClockAtZero = QDateTime(QDate(2017, 10, 25),
                                                                   QTime(13, 55, 58)));

    // Clock
    double elapsed() const override { return now_; }
    QDateTime localNow() const override;

    // EventPump
    void processPending() override;
    void waitPass(double deadline) override;
    void pause(double seconds) override { now_ += seconds > 0 ? seconds : 0; }

    // Scheduler
    void after(double seconds, QObject* context, std::function<void()> work) override;

    // For tests: let time run, handling every piece of work on the way.
    void advance(double seconds);
    // Runs everything scheduled, however far ahead, and returns the time it ended at.
    double runUntilIdle(double limitSeconds = 3600);
    bool hasPendingWork() const { return !queue_.empty(); }
    // Moves the local date and time (not the elapsed-time clock), as a user changing the clock.
    void setWallClock(const QDateTime& localNowValue);

    // Number of pump passes so far (processPending and waitPass together).
    long passes() const { return passes_; }

private:
    struct Work {
        QPointer<QObject> context;
        bool hasContext;
        std::function<void()> run;
    };
    bool runDue();
    void dropAbandonedWork();

    double now_ = 0;
    QDateTime wallAtZero_;
    std::multimap<double, Work> queue_;
    long passes_ = 0;
};

} // namespace velkar
