#pragma once
// While a request runs inside a control, a thread of its own tells the program that the host is
// alive (`busy <id> <seconds>` every 2 s: a control may block in its call for minutes without
// pumping a message) and shows it the windows the control opens (`window <id> <title>`, once
// per window, brought to the front: a control's message box waits for a user who would
// otherwise never see it behind the program's window).
//
// VELKAR_DOCK_BUSY_MS sets another interval for the busy lines (for tests).

#include <windows.h>

#include <set>
#include <string>

namespace dock {

class Watchdog {
public:
    // Starts the thread; `hidden` is the host's own window, never reported.
    explicit Watchdog(HWND hidden);
    ~Watchdog();
    Watchdog(const Watchdog&) = delete;
    Watchdog& operator=(const Watchdog&) = delete;

    // Request `id` has begun, or has ended (no busy or window line of it follows end()).
    void begin(const std::string& id);
    void end();

private:
    static DWORD WINAPI run(void* self);
    void watch();
    // The thread's round under the lock: the lines that are due, and how long until the next.
    DWORD round();
    void reportNewWindows();

    HWND hidden_;
    DWORD busyMs_;
    DWORD pollMs_;
    CRITICAL_SECTION lock_;
    HANDLE wake_ = nullptr;
    HANDLE thread_ = nullptr;
    bool stopping_ = false;
    // The running request; empty between requests.
    std::string id_;
    ULONGLONG started_ = 0;
    ULONGLONG nextBusy_ = 0;
    // Windows of the request that were visible when it began or have been reported.
    std::set<HWND> seen_;
};

} // namespace dock
