#pragma once
// The protocol's output: every line leaves whole, under one lock, whichever thread writes it
// (the apartment thread's answers and events, the watchdog's busy and window lines, and events
// that a control fires from a thread of its own).

#include <string>

namespace dock {

// Sets up the lock and moves the process's standard output to standard error, keeping the
// original for the protocol; call once at start, before anything else is loaded or written.
void startOutput();

// Writes one line (without its LF) at once.
void writeLine(const std::string& line);

} // namespace dock
