#pragma once
// What some controls do inside their calls that the host must live with, for the switches of
// Switches.h: block without pumping messages, show a message box of their own, print to
// standard output, fire events from a thread of their own.

#include "FakeControl.h"

#include <string>
#include <vector>

namespace fake {

// Shows a modal message box on this thread and closes it after `ms`, as a user would press OK.
void showMessageBox(DWORD ms, const std::wstring& title, const std::wstring& text);

// Prints `text` to standard output as a careless control does: through the C runtime without a
// line end, then straight to the process's standard output handle.
void printToStandardOutput(const std::string& text);

// Fires `events` into `sink` from a thread of its own, one right after the other, while the
// control's own thread goes on; takes over the caller's reference to the sink.
void fireFromThread(IDispatch* sink, std::vector<Event> events);

} // namespace fake
