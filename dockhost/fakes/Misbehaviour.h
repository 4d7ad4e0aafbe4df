#pragma once
// What some controls do inside their calls that the host must live with, for the switches of
// Switches.h: block without pumping messages, show a message box of their own, print to
// standard output, fire events from a thread of their own.

#include <windows.h>

#include <string>

namespace fake {

// Shows a modal message box on this thread and closes it after `ms`, as a user would press OK.
void showMessageBox(DWORD ms, const std::wstring& title, const std::wstring& text);

} // namespace fake
