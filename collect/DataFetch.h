#pragma once

#include "collect/FetchState.h"
#include "shell/frmDataInn.h"

namespace velkar {

// Connects the fetch button and the pen link's events to the data fetch; the fields they share
// belong to the window from then on.
FetchState& connectDataFetch(frmDataInn& window);

// The click of OPL: wakes the pen, receives its data file into the data folder, replies so that
// the pen empties itself, shows and logs what came, and leaves the file under its final name.
void OPL_Click(frmDataInn& window, FetchState& fetch);

// The pen link's events; they only record values for the fetch's waits.
void NetoCtl1_TransferProgress(frmDataInn& window, FetchState& fetch, qint16 count);
void NetoCtl1_TransferStatus(FetchState& fetch, qint16 statusCode);

// The write check of the data folder: forms DataMappe from Label12, probes it with
// "testing.txt", reports a failure itself and sets MappeNektet.
void SjekkMappen(frmDataInn& window, FetchState& fetch);

// Prepares the fetch display and lets the window show it.
void LeseStart(frmDataInn& window);

} // namespace velkar
