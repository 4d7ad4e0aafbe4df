#pragma once

#include "collect/FetchOutcome.h"
#include "common/Dialogs.h"
#include "common/FetchLock.h"
#include "common/SharedFolderLock.h"

#include <QString>

#include <optional>

namespace velkar {

// The data folder and the dock belong to one fetch at a time, in this program or another one,
// on this workstation or another: two fetches into one folder would take each other's
// PLDATA.OPL, and two on one dock each other's pen. The kernel's lock keeps out the fetches of
// this workstation; the lock file made with exclusive create those of every workstation that
// reaches the folder through a network share.
struct FetchLocks {
    FetchLock folder;
    SharedFolderLock shared;
    FetchLock port;
};

// Takes the locks of the data folder and the port before the write check; how the fetch must
// stop (after telling the user), or nothing. A lock that cannot be made at all is left to the
// write check, which then reports the folder; the port lock is only for the virtual dock's sake
// (a real port opens for one program only) and is done without when its file cannot be made.
std::optional<FetchOutcome::Kind> lockFolderAndPort(Dialogs& dialogs, const QString& dataFolder,
                                                    qint16 port, FetchLocks& locks);

// After the write check of DataMappe has passed: the folder's lock file must be held now, and
// its kernel lock where it can be taken. How the fetch must stop (after telling the user), or
// nothing.
std::optional<FetchOutcome::Kind> folderLocksHeld(Dialogs& dialogs, const QString& dataMappe,
                                                  FetchLocks& locks);

} // namespace velkar
