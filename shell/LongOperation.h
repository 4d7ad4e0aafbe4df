#pragma once

#include "shell/frmDataInn.h"

namespace velkar {

// Marks the run of a long operation (fetch, transfer, OS-version query). Some of them wait with
// the window enabled; a click that arrives while one runs must not start a second one:
//
//     LongOperation operation(window);
//     if (!operation.started())
//         return;
class LongOperation {
public:
    explicit LongOperation(frmDataInn& window)
        : window_(window), started_(!window.longOperationRunning) {
        if (started_)
            window_.longOperationRunning = true;
    }
    ~LongOperation() {
        if (started_)
            window_.longOperationRunning = false;
    }
    LongOperation(const LongOperation&) = delete;
    LongOperation& operator=(const LongOperation&) = delete;

    bool started() const { return started_; }

private:
    frmDataInn& window_;
    bool started_;
};

// Gives the user the window and the normal pointer back: how every path of a fetch or a
// transfer ends, whatever went wrong.
inline void giveWindowBack(frmDataInn& window) {
    window.setBusyPointer(false);
    window.setEnabled(true);
}

} // namespace velkar
