#pragma once

#include "collect/FetchView.h"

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

} // namespace velkar
