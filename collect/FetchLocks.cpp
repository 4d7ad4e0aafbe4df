#include "collect/FetchLocks.h"

#include "collect/FetchTexts.h"
#include "common/FolderPath.h"
#include "common/PortNumber.h"

namespace velkar {
namespace {

// A folder as the user knows it: without the separator at its end, but for a root.
QString folderForUser(const QString& folder) {
    return folder.size() > 1 && folder.endsWith(u'/') ? folder.chopped(1) : folder;
}

// The texts the user is told; %1 is the folder as the user knows it (folderForUser).
const QString kFolderBusy = QStringLiteral("En annen henting pågår i mappen %1.");
// %2: the holder.
const QString kHeldBy = kFolderBusy + kNewLine + QStringLiteral("Låsen holdes av %2.");
// %2: why.
const QString kUnsafeFolder =
    QStringLiteral("Datamappen %1 kan ikke låses mot henting fra andre maskiner: %2.") + kNewLine +
    QStringLiteral("Ingenting er hentet. Koble til mappen på en annen måte, eller velg en annen "
                   "datamappe.");
// %2: the holder that is gone.
const QString kTakenOver = QStringLiteral("En henting som ikke lenger går, hadde latt låsen på "
                                          "mappen %1 ligge igjen (%2). Låsen er tatt over.");
// %2: why.
const QString kLockFailed = QStringLiteral("Datamappen %1 kunne ikke låses for hentingen: %2");

// Takes the folder's lock file after its kernel lock. How the fetch must stop (after telling
// the user), or nothing when it may go on; a lock file that cannot be made is told only when
// `mustHold`, for before the write check that folder is left to report.
std::optional<FetchOutcome::Kind> lockSharedFolder(Dialogs& dialogs, const QString& folder,
                                                   FetchLocks& locks, bool mustHold) {
    if (locks.shared.held())
        return std::nullopt;
    const QString shown = folderForUser(folder);
    switch (locks.shared.take(sharedFolderLockPath(folder))) {
    case SharedFolderLock::Outcome::Taken:
        if (!locks.shared.takenOver().isEmpty())
            dialogs.message(kTakenOver.arg(shown, locks.shared.takenOver()));
        return std::nullopt;
    case SharedFolderLock::Outcome::HeldElsewhere:
        dialogs.message(kHeldBy.arg(shown, locks.shared.error()));
        return FetchOutcome::Kind::Busy;
    case SharedFolderLock::Outcome::Unsafe:
        dialogs.message(kUnsafeFolder.arg(shown, locks.shared.error()), Dialogs::Icon::Error);
        return FetchOutcome::Kind::NotSetUp;
    case SharedFolderLock::Outcome::Failed:
        break;
    }
    if (!mustHold)
        return std::nullopt;
    dialogs.message(kLockFailed.arg(shown, locks.shared.error()), Dialogs::Icon::Error);
    return FetchOutcome::Kind::NotSetUp;
}

} // namespace

// Takes the locks of the data folder and the port before the write check; how the fetch must
// stop (after telling the user), or nothing. A lock that cannot be made at all is left to the
// write check, which then reports the folder; the port lock is only for the virtual dock's sake
// (a real port opens for one program only) and is done without when its file cannot be made.
std::optional<FetchOutcome::Kind> lockFolderAndPort(Dialogs& dialogs, const QString& dataFolder,
                                                    qint16 port, FetchLocks& locks) {
    const QString folder = withTrailingSeparator(dataFolder);
    const FetchLock::Outcome local = locks.folder.acquire(dataFolderLockPath(folder));
    if (local == FetchLock::Outcome::HeldElsewhere) {
        dialogs.message(kFolderBusy.arg(folderForUser(folder)));
        return FetchOutcome::Kind::Busy;
    }
    if (const auto stop = lockSharedFolder(dialogs, folder, locks, false))
        return stop;
    if (!lockPort(locks.port, port, dialogs))
        return FetchOutcome::Kind::Busy;
    return std::nullopt;
}

// After the write check has passed: the folder's lock file must be held now, and its kernel
// lock where it can be taken. How the fetch must stop (after telling the user), or nothing.
// The lock file alone keeps every other fetch out, this workstation's too; the kernel lock's
// file may not open on a network client whose cache still shows it after another workstation
// removed it (sshfs then answers ENOENT), which is no reason to stop.
std::optional<FetchOutcome::Kind> folderLocksHeld(Dialogs& dialogs, const QString& dataMappe,
                                                  FetchLocks& locks) {
    if (!locks.folder.held() &&
        locks.folder.acquire(dataFolderLockPath(dataMappe)) == FetchLock::Outcome::HeldElsewhere) {
        dialogs.message(kFolderBusy.arg(folderForUser(dataMappe)), Dialogs::Icon::Error);
        return FetchOutcome::Kind::Busy;
    }
    return lockSharedFolder(dialogs, dataMappe, locks, true);
}

} // namespace velkar
