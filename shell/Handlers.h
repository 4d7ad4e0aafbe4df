#pragma once

#include "collect/FetchState.h"
#include "maintain/LoaderState.h"
#include "shell/frmDataInn.h"

namespace velkar {

// Connects the fetch button to the data fetch, with the window as its view, and has the fetch
// follow the pen link's events; the fields they share belong to the window from then on.
FetchState& connectDataFetch(frmDataInn& window);

// Connects the maintenance page's buttons and the pen loader's event to their handlers, with
// the window as their view; the loader's state they share belongs to the window from then on.
LoaderState& connectMaintenance(frmDataInn& window);

} // namespace velkar
