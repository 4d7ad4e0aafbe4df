#pragma once

#include "devices/controls/PortProblem.h"
#ifdef Q_OS_WIN
#include "devices/controls/WindowsPort.h"
#endif

#include <QString>

namespace velkar {

// What the user reads about the ports of the maker's controls: why a port cannot reach the dock
// and what to do, the warning above COM9, where the ports lead under Wine, and why a port could
// not be led to a device. The program gives them to the dock (DockOptions::portTexts).
dock::PortTexts portTexts();

// Why the port cannot reach the dock, a line break, and what to do about it.
QString portProblemText(const dock::PortProblem& problem);

#ifdef Q_OS_WIN
// Why COM<port> cannot be opened on Windows, a line break, and what to do about it; empty when
// it is there and free.
QString windowsPortText(qint16 port, const dock::WindowsPortState& state);
#endif

} // namespace velkar
