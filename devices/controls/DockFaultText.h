#pragma once

#include "devices/controls/DockFault.h"

#include <QString>

namespace velkar::dock {

// What the user reads about a fault of the dock: what went wrong, a line break, and what to do
// about it.
QString dockFaultText(const DockFault& fault);

} // namespace velkar::dock
