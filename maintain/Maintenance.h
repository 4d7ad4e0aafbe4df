#pragma once

#include "shell/frmDataInn.h"

namespace velkar {

// Connects the maintenance page's buttons and the pen loader's event to their handlers.
void connectMaintenance(frmDataInn& window);

} // namespace velkar
