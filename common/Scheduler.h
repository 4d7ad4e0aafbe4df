#pragma once

#include <QObject>
#include <QPointer>
#include <QTimer>

#include <functional>

namespace velkar {

// Runs a piece of work later on the user-interface thread, from the event loop. The work is
// dropped when `context` is destroyed first. Real time uses Qt timers; tests use the virtual
// timeline, so the same device code serves both.
class Scheduler {
public:
    virtual ~Scheduler() = default;
    virtual void after(double seconds, QObject* context, std::function<void()> work) = 0;
};

class QtScheduler final : public Scheduler {
public:
    void after(double seconds, QObject* context, std::function<void()> work) override {
        const int ms = seconds <= 0 ? 0 : static_cast<int>(seconds * 1000 + 0.5);
        QTimer::singleShot(ms, Qt::PreciseTimer, context, std::move(work));
    }
};

} // namespace velkar
