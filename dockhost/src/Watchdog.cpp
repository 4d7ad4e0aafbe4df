#include "Watchdog.h"

#include "Output.h"
#include "Text.h"

#include <algorithm>
#include <vector>

namespace dock {

namespace {

constexpr DWORD kBusyMs = 2000;
// How often the thread looks for new windows: soon enough that a message box is in front
// before anyone wonders where it is, and cheap (no message is sent to any window).
constexpr DWORD kPollMs = 100;

DWORD busyInterval() {
    char text[16];
    const DWORD length = GetEnvironmentVariableA("VELKAR_DOCK_BUSY_MS", text, sizeof text);
    const auto ms = length > 0 && length < sizeof text ? parseDecimal(text, 10, 3600000)
                                                       : std::optional<long long>();
    return ms ? static_cast<DWORD>(*ms) : kBusyMs;
}

struct WindowSearch {
    HWND hidden;
    std::vector<HWND> found;
};

// (A named function: on i686 a callback is stdcall, which a lambda cannot be.)
BOOL CALLBACK collectVisible(HWND window, LPARAM data) {
    auto* search = reinterpret_cast<WindowSearch*>(data);
    DWORD process = 0;
    GetWindowThreadProcessId(window, &process);
    if (process == GetCurrentProcessId() && window != search->hidden && IsWindowVisible(window))
        search->found.push_back(window);
    return TRUE;
}

// The visible top-level windows of this process, the hidden one left out.
std::vector<HWND> visibleWindows(HWND hidden) {
    WindowSearch search{hidden, {}};
    EnumWindows(collectVisible, reinterpret_cast<LPARAM>(&search));
    return search.found;
}

// The title as the protocol carries it. InternalGetWindowText reads it without sending the
// window a message, which its thread (blocked in a control's call) might never answer.
std::string titleOf(HWND window) {
    wchar_t title[512];
    const int length = InternalGetWindowText(window, title, 512);
    const std::string text = percentEncode(toUtf8(title, length > 0 ? length : 0));
    return text.empty() ? "-" : text;
}

// Brings the window in front of the others. Only calls that do not wait for the window's
// thread: that thread may be blocked inside the control, and the watchdog must go on.
void bringToFront(HWND window) {
    ShowWindowAsync(window, IsIconic(window) ? SW_RESTORE : SW_SHOW);
    SetWindowPos(window, HWND_TOP, 0, 0, 0, 0,
                 SWP_NOMOVE | SWP_NOSIZE | SWP_SHOWWINDOW | SWP_ASYNCWINDOWPOS);
    SetForegroundWindow(window);
}

} // namespace

Watchdog::Watchdog(HWND hidden)
    : hidden_(hidden), busyMs_(busyInterval()), pollMs_(std::min(kPollMs, busyMs_)) {
    InitializeCriticalSection(&lock_);
    wake_ = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    thread_ = wake_ ? CreateThread(nullptr, 0, run, this, 0, nullptr) : nullptr;
}

Watchdog::~Watchdog() {
    EnterCriticalSection(&lock_);
    stopping_ = true;
    LeaveCriticalSection(&lock_);
    if (thread_) {
        SetEvent(wake_);
        WaitForSingleObject(thread_, INFINITE);
        CloseHandle(thread_);
    }
    if (wake_)
        CloseHandle(wake_);
    DeleteCriticalSection(&lock_);
}

void Watchdog::begin(const std::string& id) {
    const std::vector<HWND> before = visibleWindows(hidden_);
    EnterCriticalSection(&lock_);
    id_ = id;
    started_ = GetTickCount64();
    nextBusy_ = started_ + busyMs_;
    seen_.clear();
    seen_.insert(before.begin(), before.end());
    LeaveCriticalSection(&lock_);
    SetEvent(wake_);
}

void Watchdog::end() {
    // The thread writes only under the lock and only while id_ is set, so once this returns
    // no line of the request can follow its answer.
    EnterCriticalSection(&lock_);
    id_.clear();
    LeaveCriticalSection(&lock_);
}

DWORD WINAPI Watchdog::run(void* self) {
    static_cast<Watchdog*>(self)->watch();
    return 0;
}

void Watchdog::watch() {
    for (;;) {
        EnterCriticalSection(&lock_);
        const bool stop = stopping_;
        const DWORD wait = stop ? 0 : round();
        LeaveCriticalSection(&lock_);
        if (stop)
            return;
        WaitForSingleObject(wake_, wait);
    }
}

DWORD Watchdog::round() {
    if (id_.empty())
        return INFINITE; // begin() wakes the thread
    reportNewWindows();
    const ULONGLONG now = GetTickCount64();
    if (now >= nextBusy_) {
        writeLine("busy " + id_ + " " + std::to_string((now - started_) / 1000));
        // The next one an interval on; after a stall (a suspended machine) none to catch up.
        nextBusy_ += busyMs_;
        if (nextBusy_ <= now)
            nextBusy_ = now + busyMs_;
    }
    return static_cast<DWORD>(std::min<ULONGLONG>(pollMs_, nextBusy_ - now));
}

void Watchdog::reportNewWindows() {
    for (HWND window : visibleWindows(hidden_)) {
        if (!seen_.insert(window).second)
            continue;
        writeLine("window " + id_ + " " + titleOf(window));
        bringToFront(window);
    }
}

} // namespace dock
