#pragma once

#include <QDateTime>
#include <QElapsedTimer>

namespace velkar {

// The program's two clocks: the elapsed-time clock (fractional seconds from a monotonic source,
// unaffected by midnight or by changes of the wall clock) and the local date and time.
class Clock {
public:
    virtual ~Clock() = default;
    virtual double elapsed() const = 0;
    virtual QDateTime localNow() const = 0;
};

class RealClock final : public Clock {
public:
    RealClock() { monotonic_.start(); }
    double elapsed() const override { return monotonic_.nsecsElapsed() / 1e9; }
    QDateTime localNow() const override { return QDateTime::currentDateTime(); }

private:
    QElapsedTimer monotonic_;
};

} // namespace velkar
