#pragma once

#include "shell/frmDataInn.h"

namespace velkar {

// Connects the fetch button and the pen link's events to the data fetch.
void connectDataFetch(frmDataInn& window);

} // namespace velkar
