#include "Misbehaviour.h"

#include "Record.h"

#include <cstdio>
#include <cwchar>

namespace fake {

namespace {

BOOL CALLBACK pressOk(HWND window, LPARAM) {
    wchar_t className[16];
    if (GetClassNameW(window, className, 16) && wcscmp(className, L"#32770") == 0)
        PostMessageW(window, WM_COMMAND, IDOK, 0);
    return TRUE;
}

// Presses OK on this thread's message box; a thread timer runs inside the box's modal loop.
VOID CALLBACK closeMessageBox(HWND, UINT, UINT_PTR timer, DWORD) {
    KillTimer(nullptr, timer);
    EnumThreadWindows(GetCurrentThreadId(), pressOk, 0);
}

struct ThreadEvents {
    IDispatch* sink;
    std::vector<Event> events;
};

DWORD WINAPI fireEvents(void* data) {
    auto* work = static_cast<ThreadEvents*>(data);
    for (Event& event : work->events) {
        std::vector<VARIANT> rgvarg(event.args.rbegin(), event.args.rend());
        DISPPARAMS params{rgvarg.data(), nullptr, static_cast<UINT>(rgvarg.size()), 0};
        work->sink->Invoke(event.id, IID_NULL, 0, DISPATCH_METHOD, &params, nullptr, nullptr,
                           nullptr);
        for (VARIANT& arg : event.args)
            VariantClear(&arg);
    }
    record("NetoCtl fired " + std::to_string(work->events.size()) + " events from a thread");
    work->sink->Release();
    delete work;
    return 0;
}

} // namespace

void printToStandardOutput(const std::string& text) {
    std::printf("%s", text.c_str());
    const std::string line = "\n" + text + " (WriteFile)\n";
    DWORD written = 0;
    WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), line.data(), static_cast<DWORD>(line.size()),
              &written, nullptr);
}

void fireFromThread(IDispatch* sink, std::vector<Event> events) {
    auto* work = new ThreadEvents{sink, std::move(events)};
    const HANDLE thread = CreateThread(nullptr, 0, fireEvents, work, 0, nullptr);
    if (thread) {
        CloseHandle(thread);
        return;
    }
    record("NetoCtl no thread for events");
    sink->Release();
    delete work;
}

void showMessageBox(DWORD ms, const std::wstring& title, const std::wstring& text) {
    record("NetoCtl message box " + utf8(title));
    SetTimer(nullptr, 0, ms, closeMessageBox);
    const int answer = MessageBoxW(nullptr, text.c_str(), title.c_str(), MB_OK | MB_ICONWARNING);
    record("NetoCtl message box answered " + std::to_string(answer));
}

} // namespace fake
