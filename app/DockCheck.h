#pragma once

#include "app/CheckLine.h"
#include "devices/controls/DockOptions.h"

#include <QList>

#include <optional>

namespace velkar {

// The pen maker's controls as a fetch meets them, checked without waking the pen: the host
// program, and off Windows Wine and its prefix; the host started, its hello, and each control
// described, created and released (no property set, no method called); where COM<port> leads
// under Wine, or on Windows whether it is there and free; the warning above COM9.
QList<CheckLine> checkDock(const dock::DockOptions& options, std::optional<qint16> port);

} // namespace velkar
