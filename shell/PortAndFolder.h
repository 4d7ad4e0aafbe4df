#pragma once

#include "shell/frmDataInn.h"

namespace velkar {

// Connects the port label's double click and the folder chooser's controls to their handlers.
void connectPortAndFolder(frmDataInn& window);

} // namespace velkar
