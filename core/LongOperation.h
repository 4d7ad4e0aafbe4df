#pragma once

#include "core/Services.h"
#include "core/View.h"

namespace velkar {

// Marks the run of a long operation (fetch, transfer, OS-version query). Some of them wait with
// the window enabled; a click that arrives while one runs must not start a second one:
//
//     LongOperation operation(services);
//     if (!operation.started())
//         return;
class LongOperation {
public:
    explicit LongOperation(Services& services)
        : services_(services), started_(!services.longOperationRunning) {
        if (started_)
            services_.longOperationRunning = true;
    }
    ~LongOperation() {
        if (started_)
            services_.longOperationRunning = false;
    }
    LongOperation(const LongOperation&) = delete;
    LongOperation& operator=(const LongOperation&) = delete;

    bool started() const { return started_; }

private:
    Services& services_;
    bool started_;
};

// Gives the user the window and the normal pointer back: how every path of a fetch or a
// transfer ends, whatever went wrong.
inline void giveWindowBack(View& view) {
    view.showBusy(false);
    view.enableInput(true);
}

} // namespace velkar
