// velkar-dock: hosts automation controls for the program and speaks the line protocol of
// docs/dock-protocol.md over standard input and output.
//
// The main thread is a single-threaded apartment with a message loop: controls live there and
// fire their events from there, window timers included. A second thread only reads standard
// input and hands each line over through a queue and a posted message; a third, the watchdog
// (Watchdog.h), writes busy and window lines while a request runs.

#include "Host.h"
#include "Output.h"
#include "Watchdog.h"

#include <windows.h>

#include <ole2.h>

#include <cstdio>
#include <deque>
#include <utility>

namespace {

constexpr UINT kLinesWaiting = WM_APP + 1;

struct Incoming {
    std::string text;
    dock::LineKind kind = dock::LineKind::Whole;
    bool end = false; // standard input has closed
};

// Lines from the reader thread to the apartment thread.
struct Queue {
    CRITICAL_SECTION lock;
    std::deque<Incoming> lines;
    bool wakeUpPosted = false;
    HWND window = nullptr;
} g_queue;

// One posted message at a time is enough: the apartment thread takes every waiting line when
// it gets it. This keeps the thread's message queue from filling up under a burst of lines.
void deliver(Incoming incoming) {
    EnterCriticalSection(&g_queue.lock);
    g_queue.lines.push_back(std::move(incoming));
    const bool post = !g_queue.wakeUpPosted;
    g_queue.wakeUpPosted = true;
    LeaveCriticalSection(&g_queue.lock);
    if (post)
        PostMessageW(g_queue.window, kLinesWaiting, 0, 0);
}

bool take(Incoming& incoming) {
    EnterCriticalSection(&g_queue.lock);
    const bool any = !g_queue.lines.empty();
    if (any) {
        incoming = std::move(g_queue.lines.front());
        g_queue.lines.pop_front();
    }
    LeaveCriticalSection(&g_queue.lock);
    return any;
}

// Splits standard input into lines. A line longer than the limit keeps only its start (enough
// to read its id); a CR before the LF is dropped.
DWORD WINAPI readInput(void*) {
    const HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
    char buffer[4096];
    DWORD got = 0;
    Incoming line;
    while (ReadFile(input, buffer, sizeof buffer, &got, nullptr) && got > 0) {
        for (DWORD i = 0; i < got; ++i) {
            if (buffer[i] == '\n') {
                if (!line.text.empty() && line.text.back() == '\r')
                    line.text.pop_back();
                deliver(std::exchange(line, Incoming()));
            } else if (line.text.size() < dock::kMaxLineBytes) {
                line.text += buffer[i];
            } else {
                line.kind = dock::LineKind::TooLong;
            }
        }
    }
    if (!line.text.empty()) { // the input closed in the middle of a line
        line.kind = dock::LineKind::Unended;
        deliver(std::move(line));
    }
    Incoming end;
    end.end = true;
    deliver(std::move(end));
    return 0;
}

dock::Host* g_host = nullptr;
bool g_busy = false;

// Answers the waiting lines one after the other. A control that pumps messages inside a call
// brings us back here; the lines then wait until that call has been answered, so answers keep
// the order of the requests and no control is released under a running call.
void answerWaitingLines() {
    if (g_busy)
        return;
    g_busy = true;
    bool ended = false;
    Incoming incoming;
    while (!ended && take(incoming)) {
        if (incoming.end)
            ended = true;
        else
            g_host->handle(incoming.text, incoming.kind);
    }
    g_busy = false;
    if (ended)
        PostQuitMessage(0);
}

LRESULT CALLBACK windowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == kLinesWaiting) {
        EnterCriticalSection(&g_queue.lock);
        g_queue.wakeUpPosted = false;
        LeaveCriticalSection(&g_queue.lock);
        answerWaitingLines();
        return 0;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

// The window is never shown: it parents the controls that ask for in-place activation and
// receives the reader thread's wake-ups.
HWND createHiddenWindow() {
    WNDCLASSW windowClass{};
    windowClass.lpfnWndProc = windowProc;
    windowClass.hInstance = GetModuleHandleW(nullptr);
    windowClass.lpszClassName = L"VelkarDockHost";
    RegisterClassW(&windowClass);
    return CreateWindowExW(0, windowClass.lpszClassName, L"velkar-dock",
                           WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN, 0, 0, 400, 300, nullptr, nullptr,
                           windowClass.hInstance, nullptr);
}

} // namespace

int main() {
    dock::startOutput();
    if (FAILED(OleInitialize(nullptr))) {
        std::fprintf(stderr, "velkar-dock: OleInitialize failed\n");
        return 1;
    }
    InitializeCriticalSection(&g_queue.lock);
    g_queue.window = createHiddenWindow();
    if (!g_queue.window) {
        std::fprintf(stderr, "velkar-dock: no window\n");
        return 1;
    }
    int status = 0;
    {
        dock::Watchdog watchdog(g_queue.window);
        dock::Host host(g_queue.window, watchdog);
        g_host = &host;
        dock::writeLine(dock::kHello); // before any request is read
        const HANDLE reader = CreateThread(nullptr, 0, readInput, nullptr, 0, nullptr);
        if (!reader) {
            std::fprintf(stderr, "velkar-dock: no reader thread\n");
            status = 1;
        }
        MSG message;
        while (reader && GetMessageW(&message, nullptr, 0, 0) > 0) {
            TranslateMessage(&message);
            DispatchMessageW(&message);
        }
        host.releaseAll();
        g_host = nullptr;
    }
    DestroyWindow(g_queue.window);
    OleUninitialize();
    return status;
}
