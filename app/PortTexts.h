#pragma once

#include "devices/controls/PortProblem.h"

#include <QString>

namespace velkar {

// What the user reads about the ports of the maker's controls: why a port cannot reach the dock
// and what to do, the warning above COM9, where the ports lead under Wine, and why a port could
// not be led to a device. The program gives them to the dock (DockOptions::portTexts).
dock::PortTexts portTexts();

// Why the port cannot reach the dock, a line break, and what to do about it.
QString portProblemText(const dock::PortProblem& problem);

} // namespace velkar
