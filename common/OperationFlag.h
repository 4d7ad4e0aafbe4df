#pragma once

#include <QtGlobal>

namespace velkar {

// Whether a long operation (fetch, transfer, OS-version query) runs: set and cleared by the one
// that starts it (core/LongOperation.h), read by the window and by the dock, which tells a
// fault once per operation. It reads and is set like the bool it stands for; each start is
// numbered, so that a reader can tell the operation it saw from the next one.
class OperationFlag {
public:
    operator bool() const { return running_; }
    OperationFlag& operator=(bool running) {
        if (running && !running_)
            ++started_;
        running_ = running;
        return *this;
    }

    bool running() const { return running_; }
    // How many operations have started; the running one's number while one runs.
    quint64 operationNumber() const { return started_; }

private:
    bool running_ = false;
    quint64 started_ = 0;
};

} // namespace velkar
