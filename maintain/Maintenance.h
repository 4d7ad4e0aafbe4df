#pragma once

#include "maintain/LoaderState.h"
#include "shell/frmDataInn.h"

namespace velkar {

// Connects the maintenance page's buttons and the pen loader's event to their handlers; the
// loader's state they share belongs to the window from then on.
LoaderState& connectMaintenance(frmDataInn& window);

} // namespace velkar
