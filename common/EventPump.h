#pragma once

#include "common/Clock.h"

namespace velkar {

// "Processing pending events" from inside a running handler. The long operations of the
// program are loops inside their click handler that call one of these on every pass.
class EventPump {
public:
    virtual ~EventPump() = default;

    // One pass over the events that are pending now; never blocks.
    virtual void processPending() = 0;

    // One pass of a wait: handles what is pending, and when nothing is, blocks until the next
    // event arrives or the elapsed-time clock reaches `deadline`, whichever comes first. A wait
    // built on this costs next to no processor time.
    virtual void waitPass(double deadline) = 0;

    // Lets `seconds` pass without handling any event (the window is not even repainted).
    virtual void pause(double seconds) = 0;
};

// The real pump on Qt's event loop and the real elapsed-time clock.
class QtEventPump final : public EventPump {
public:
    explicit QtEventPump(const Clock& clock) : clock_(clock) {}
    void processPending() override;
    void waitPass(double deadline) override;
    void pause(double seconds) override;

private:
    const Clock& clock_;
};

} // namespace velkar
