#pragma once

#include "shell/frmDataInn.h"

namespace velkar {

// Connects the fetch button and the pen link's events to the data fetch.
void connectDataFetch(frmDataInn& window);

// The click of OPL: wakes the pen, receives its data file into the data folder, replies so that
// the pen empties itself, shows and logs what came, and leaves the file under its final name.
void OPL_Click(frmDataInn& window);

// The pen link's events; they only record values for the fetch's waits.
void NetoCtl1_TransferProgress(frmDataInn& window, qint16 count);
void NetoCtl1_TransferStatus(frmDataInn& window, qint16 statusCode);

// The write check of the data folder: forms DataMappe from Label12, probes it with
// "testing.txt", reports a failure itself and sets MappeNektet.
void SjekkMappen(frmDataInn& window);

// Prepares the fetch display and lets the window show it.
void LeseStart(frmDataInn& window);

} // namespace velkar
