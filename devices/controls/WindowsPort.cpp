/*
 * Tries to open a COM port through the Win32 API and turns the outcome, success or error code,
 * into a port state.
 */
#include "devices/controls/WindowsPort.h"

#include <windows.h>

#include <string>

namespace velkar::dock {

WindowsPortState windowsPortState(qint16 port) {
    // The device name works for every port number, COM10 and up as well.
    const std::wstring name = L"\\\\.\\COM" + std::to_wstring(port);
    const HANDLE handle = CreateFileW(name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                      OPEN_EXISTING, 0, nullptr);
    if (handle != INVALID_HANDLE_VALUE) {
        CloseHandle(handle);
        return {};
    }
    // Read straight after the failed open, before another system call can replace it.
    const DWORD error = GetLastError();
    switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
        return {WindowsPortState::Kind::Missing, error};
    // A serial port has one holder at a time, so a second open is denied.
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
        return {WindowsPortState::Kind::InUse, error};
    default:
        return {WindowsPortState::Kind::Refused, error};
    }
}

} // namespace velkar::dock
