#pragma once

#include <QtGlobal>

namespace velkar::dock {

// How COM<port> stands on Windows: there and free, not there, or held by another program.
struct WindowsPortState {
    enum class Kind { Free, Missing, InUse, Refused };
    Kind kind = Kind::Free;
    quint32 error = 0; // the system's error code when it could not be opened
};

// Found by opening the port for a moment, for reading and writing and shared with nobody, as
// the controls open it; it is closed again at once.
WindowsPortState windowsPortState(qint16 port);

} // namespace velkar::dock
