#include "Misbehaviour.h"

#include "Record.h"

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

} // namespace

void showMessageBox(DWORD ms, const std::wstring& title, const std::wstring& text) {
    record("NetoCtl message box " + utf8(title));
    SetTimer(nullptr, 0, ms, closeMessageBox);
    const int answer = MessageBoxW(nullptr, text.c_str(), title.c_str(), MB_OK | MB_ICONWARNING);
    record("NetoCtl message box answered " + std::to_string(answer));
}

} // namespace fake
