#pragma once

#include "collect/FetchState.h"
#include "collect/FetchView.h"
#include "core/Services.h"

#include <QString>

#include <optional>

namespace velkar {

// How a fetch ended, for a caller that acts on it (the command line's exit code); the user has
// been told all of it through the view and the dialogs already.
struct FetchOutcome {
    enum class Kind {
        Emptied,         // the data were fetched and the pen told to empty itself
        NotEmptied,      // the data were fetched, but no reply went out: the pen keeps them
        NotHandedOn,     // the pen was emptied, but the log or the file's name failed: the
                         // file is kept as PLDATA.OPL for the next fetch to finish
        NothingReceived, // the pen sent nothing usable, or talking to it failed
        NotSetUp,        // no usable port, or a data folder that cannot be written
        Busy,            // another fetch holds the data folder or the dock
        DockMissing,     // the dock's program or the pen's control is missing or cannot start
        Stopped,         // a fault in the data folder stopped the fetch before the receive
    };
    Kind kind = Kind::Stopped;
    // Why the pen was not emptied, or why nothing was fetched: the text the user was shown.
    QString reason;
    // Where the received file lies when the fetch ends; empty when none was received.
    QString dataFile;
    // What the received file gave, when one was read.
    std::optional<FetchResults> results;
};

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

// Prepares the fetch display and lets the window show it.
void LeseStart(Services& services, FetchView& view);

} // namespace velkar
