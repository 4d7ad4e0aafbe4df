#pragma once

#include <QtGlobal>

namespace velkar::process {

// A process on this computer as another process can tell it apart: its id, and when it started,
// so that an id that the system has since given to another process is not taken for it.
struct Identity {
    qint64 id = 0;
    qint64 startedMs = 0; // milliseconds since the epoch; 0 when it cannot be told
};

// This process.
Identity current();

// Whether the process `identity` still runs on this computer. A process whose start differs
// from the recorded one by more than a little (the system's boot time, from which it is
// reckoned, may be adjusted by a second) is another one with the same id.
bool running(const Identity& identity);

} // namespace velkar::process
