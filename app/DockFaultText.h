#pragma once

#include "devices/controls/DockFault.h"

#include <QString>

namespace velkar {

// What the user reads about a fault of the dock: what went wrong, a line break, and what to do
// about it. The program gives it to the dock (DockOptions::faultText).
QString dockFaultText(const dock::DockFault& fault);

} // namespace velkar
