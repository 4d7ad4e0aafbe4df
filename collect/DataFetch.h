#pragma once

#include "collect/FetchOutcome.h"
#include "collect/FetchState.h"
#include "collect/FetchView.h"
#include "core/Services.h"

#include <QString>

#include <optional>

namespace velkar {

// What a fetch is run with: the port and the data folder as the user has set them. The window
// takes the port from the Tag of OPL, the command line from its option or the settings.
struct FetchRequest {
    QString portText;
    QString dataFolder;
};

// Has the fetch's state follow the pen link's events.
void followPenLink(Services& services, FetchState& fetch);

// The click of OPL: wakes the pen, receives its data file into the data folder, replies so that
// the pen empties itself, shows and logs what came, and leaves the file under its final name.
FetchOutcome OPL_Click(Services& services, FetchView& view, FetchState& fetch,
                       const FetchRequest& request);

// The pen link's events; they only record values for the fetch's waits.
void NetoCtl1_TransferProgress(const Services& services, FetchState& fetch, qint16 count);
void NetoCtl1_TransferStatus(FetchState& fetch, qint16 statusCode);

// The write check of the data folder: forms DataMappe from the folder the user has set, probes
// it with "testing.txt", reports a failure itself and sets MappeNektet.
void SjekkMappen(Services& services, const QString& dataFolder, FetchState& fetch);

// Why `portText` (the Tag of OPL) names no port the fetch can use, as the fetch tells it; empty
// when it names one.
QString portFaultText(const QString& portText);

// Prepares the fetch display and lets the window show it.
void LeseStart(Services& services, FetchView& view);

} // namespace velkar
