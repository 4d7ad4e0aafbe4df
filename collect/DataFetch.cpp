#include "collect/DataFetch.h"

#include "collect/CollectionLog.h"
#include "collect/FetchRecord.h"
#include "collect/FinalName.h"
#include "collect/Leftover.h"
#include "collect/ReplyFile.h"
#include "collect/ResultReader.h"
#include "common/FetchLock.h"
#include "common/FolderPath.h"
#include "common/LeadingNumber.h"
#include "common/PortNumber.h"
#include "common/SharedFolderLock.h"
#include "core/LongOperation.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <limits>
#include <optional>

namespace velkar {
namespace {

const QString kProbeFileName = QStringLiteral("testing.txt");
const QString kNewLine = QStringLiteral("\r\n");

constexpr double kWakeUpSeconds = 5;        // the pen is ready to talk this long after WakeUp
constexpr qint16 kProgressLimitSeconds = 5; // the transfer wait's limit without progress
constexpr double kSettleSeconds = 1;
constexpr int kBarMinimum = 0;
constexpr int kBarMaximum = 100;

// --- Messages ----------------------------------------------------------------------------

// The described two lines, and one that says where the port is set: the window has no
// "Innstillinger" of its own.
QString noPortText() {
    return QStringLiteral("Kommunikasjon for Opticon er ikke definert!") + kNewLine +
           QStringLiteral("Trykk på 'Innstillinger'") + kNewLine +
           QStringLiteral("Porten settes på siden «Vedlikehold OPL9725».");
}

QString portTooLargeText(const QString& portText) {
    return QStringLiteral("Portnummeret \"%1\" er ugyldig.").arg(portText) + kNewLine +
           QStringLiteral("Portnummeret må være et helt tall fra 1 til %1.")
               .arg(std::numeric_limits<qint16>::max());
}

QString noAccessText(const QString& folder) {
    return QStringLiteral("Du har ikke tilstrekkelige rettigheter i mappen: ") + folder;
}

QString communicationErrorText(qint16 result) {
    return QStringLiteral("Feil i Kommunikasjon med Penn! (Feil nr: ") + QString::number(result) +
           u')';
}

QString downloadFailedText() {
    return QStringLiteral("Nedlastning feilet!") + kNewLine +
           QStringLiteral("Eller pennen inneholdt ingen data!");
}

QString fetchedText() {
    return QStringLiteral("Data fra penn er hentet.") + kNewLine +
           QStringLiteral("Pennen er tømt for data og klokke er satt til maskinens klokke");
}

QString fetchedPenNotEmptiedText(const QString& reason) {
    return QStringLiteral("Data fra penn er hentet, men pennen er IKKE tømt:") + kNewLine + reason +
           kNewLine + QStringLiteral("Pennen inneholder fortsatt sine data.");
}

QString nameTakenText(const QString& wished, const QString& given) {
    return QStringLiteral("Filen \"%1\" fantes fra før i datamappen.").arg(wished) + kNewLine +
           QStringLiteral("Dataene fra pennen er lagret som \"%1\".").arg(given);
}

QString renameFailedText(const QString& receivedPath, const QString& wished,
                         const QString& reason) {
    return QStringLiteral("Filen %1 kunne ikke gis navnet \"%2\":").arg(receivedPath, wished) +
           kNewLine + reason + kNewLine +
           QStringLiteral("Dataene ligger fortsatt i %1.").arg(receivedPath);
}

// --- Steps -------------------------------------------------------------------------------

// The port number from the port text; nothing (after telling the user) when no usable port is
// set. Nothing has been touched then but the fetch display.
std::optional<qint16> portOrMessage(Services& services, const QString& portText) {
    const double portNumber = leadingNumber(portText);
    Dialogs& dialogs = services.dialogs;
    if (!(portNumber > 0)) {
        dialogs.message(noPortText());
        return std::nullopt;
    }
    const std::optional<qint16> port = portFromText(portText);
    if (!port)
        dialogs.message(portTooLargeText(portText));
    return port;
}

void configurePenLink(PenLink& link, qint16 port) {
    for (const PenLink::Setting& setting : PenLink::kFetchSettings)
        link.SetProperty(setting.id,
                         setting.id == PenLink::Port ? PenLink::Value{port} : setting.value);
}

// Processes events until `seconds` have passed since NetoTid. A progress event moves NetoTid
// and so lengthens the wait.
void waitSinceNetoTid(Services& services, const FetchState& fetch, double seconds) {
    const Clock& clock = services.clock;
    EventPump& pump = services.pump;
    while (clock.elapsed() - fetch.NetoTid < seconds)
        pump.waitPass(fetch.NetoTid + seconds);
}

void settle(Services& services, FetchState& fetch) {
    fetch.NetoTid = services.clock.elapsed();
    waitSinceNetoTid(services, fetch, kSettleSeconds);
}

// Follows the pen link's progress until it reports completion or falls silent for NetoFrist
// seconds.
void transferWait(Services& services, FetchView& view, FetchState& fetch) {
    const Clock& clock = services.clock;
    EventPump& pump = services.pump;
    qint16 lastShown = 0;
    while (clock.elapsed() - fetch.NetoTid < fetch.NetoFrist && !fetch.NetoFerdig) {
        if (fetch.NetoAntall != lastShown) {
            if (lastShown == 0)
                view.stageChanged(FetchStage::Receiving);
            fetch.NetoTid = clock.elapsed();
            view.progressChanged(std::clamp<int>(fetch.NetoAntall, kBarMinimum, kBarMaximum));
            lastShown = fetch.NetoAntall;
        }
        pump.waitPass(fetch.NetoTid + fetch.NetoFrist);
    }
}

// Wakes the pen and gives it its time.
void wakePen(Services& services, FetchView& view, FetchState& fetch, qint16 port) {
    configurePenLink(services.penLink, port);
    fetch.NetoFerdig = false;
    services.penLoader.setPort(port);
    services.penLoader.WakeUp();
    fetch.NetoTid = services.clock.elapsed();
    view.stageChanged(FetchStage::Waking);
    waitSinceNetoTid(services, fetch, kWakeUpSeconds);
}

// Has the pen link receive the pen's file; the receive result.
qint16 receive(Services& services, FetchState& fetch) {
    const qint16 result =
        services.penLink.ReceiveFiles(PenLink::kReceiveMode, fetch.DataMappe, PenLink::kPattern);
    fetch.NetoFrist = kProgressLimitSeconds;
    fetch.NetoTid = services.clock.elapsed();
    return result;
}

// A folder as the user knows it: without the separator at its end, but for a root.
QString folderForUser(const QString& folder) {
    return folder.size() > 1 && folder.endsWith(u'/') ? folder.chopped(1) : folder;
}

// The received file as it is when the fetch decides whether to reply: the bytes read back and,
// when the copy on disk is not proven to hold the pen's data, why not.
struct Received {
    QByteArray bytes;
    QString notProven;
};

// The pen's data are the only copy until the reply goes out: our copy is proven when it is
// safe on disk (flushed), read back whole, not empty, and the pen link reported the transfer
// complete rather than falling silent.
Received proveReceived(const FetchState& fetch, const QString& receivedPath) {
    ReadBack back = flushAndReadBack(receivedPath);
    Received received{std::move(back.bytes), std::move(back.error)};
    if (received.notProven.isEmpty() && received.bytes.isEmpty())
        received.notProven = QStringLiteral("Filen %1 fra pennen er tom.").arg(receivedPath);
    if (received.notProven.isEmpty() && !fetch.NetoFerdig)
        received.notProven =
            QStringLiteral("Pennen meldte ikke at overføringen var fullført; filen %1 kan være "
                           "ufullstendig.")
                .arg(receivedPath);
    if (!received.notProven.isEmpty() && folderFull(fetch.DataMappe))
        received.notProven = fullFolderText() + kNewLine + received.notProven;
    return received;
}

// Writes the reply file; why it could not, or empty.
QString prepareReply() {
    if (const QString error = writeReplyFile(); !error.isEmpty())
        return QStringLiteral("Svarfilen %1 kunne ikke skrives i arbeidsmappen: %2")
            .arg(PenLink::kReplyFileName, error);
    return {};
}

// Sends the reply that makes the pen empty itself.
void replyToPen(PenLink& link) {
    link.SetProperty(PenLink::kBeforeSend.id, PenLink::kBeforeSend.value);
    // The result is not examined.
    link.SendFiles({QString(), PenLink::kReplyFileName}, PenLink::kPattern);
}

// Leaves the received file under its final name, made with the pen ID the result panel shows,
// and tells the user when that name was taken or the file could not be renamed. Where the file
// lies now; nothing when it could not be renamed.
std::optional<QString> giveFinalName(Dialogs& dialogs, const FetchState& fetch,
                                     const QString& receivedPath, const QDateTime& writeCheckPassed,
                                     const QString& shownPenId) {
    const QString wished = finalDataFileName(writeCheckPassed, shownPenId);
    const RenameOutcome outcome = renameWithoutReplacing(receivedPath, fetch.DataMappe, wished);
    if (!outcome.renamed) {
        dialogs.message(renameFailedText(receivedPath, wished, outcome.error),
                        Dialogs::Icon::Error);
        return std::nullopt;
    }
    if (outcome.tookOtherName)
        dialogs.message(nameTakenText(wished, outcome.finalName));
    return fetch.DataMappe + outcome.finalName;
}

// --- The locks of a fetch --------------------------------------------------------------------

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

QString folderBusyText(const QString& folder) {
    return QStringLiteral("En annen henting pågår i mappen %1.").arg(folderForUser(folder));
}

QString heldByText(const SharedFolderLock& lock) {
    return QStringLiteral("Låsen holdes av %1.").arg(lock.error());
}

QString unsafeFolderText(const QString& folder, const QString& reason) {
    return QStringLiteral("Datamappen %1 kan ikke låses mot henting fra andre maskiner: %2.")
               .arg(folderForUser(folder), reason) +
           kNewLine +
           QStringLiteral("Ingenting er hentet. Koble til mappen på en annen måte, eller velg en "
                          "annen datamappe.");
}

QString takenOverText(const QString& folder, const QString& holder) {
    return QStringLiteral("En henting som ikke lenger går, hadde latt låsen på mappen %1 ligge "
                          "igjen (%2). Låsen er tatt over.")
        .arg(folderForUser(folder), holder);
}

QString lockFailedText(const QString& folder, const QString& reason) {
    return QStringLiteral("Datamappen %1 kunne ikke låses for hentingen: %2")
        .arg(folderForUser(folder), reason);
}

// Takes the folder's lock file after its kernel lock. How the fetch must stop (after telling
// the user), or nothing when it may go on; a lock file that cannot be made is told only when
// `mustHold`, for before the write check that folder is left to report.
std::optional<FetchOutcome::Kind> lockSharedFolder(Dialogs& dialogs, const QString& folder,
                                                   FetchLocks& locks, bool mustHold) {
    if (locks.shared.held())
        return std::nullopt;
    switch (locks.shared.take(sharedFolderLockPath(folder))) {
    case SharedFolderLock::Outcome::Taken:
        if (!locks.shared.takenOver().isEmpty())
            dialogs.message(takenOverText(folder, locks.shared.takenOver()));
        return std::nullopt;
    case SharedFolderLock::Outcome::HeldElsewhere:
        dialogs.message(folderBusyText(folder) + kNewLine + heldByText(locks.shared));
        return FetchOutcome::Kind::Busy;
    case SharedFolderLock::Outcome::Unsafe:
        dialogs.message(unsafeFolderText(folder, locks.shared.error()), Dialogs::Icon::Error);
        return FetchOutcome::Kind::NotSetUp;
    case SharedFolderLock::Outcome::Failed:
        break;
    }
    if (!mustHold)
        return std::nullopt;
    dialogs.message(lockFailedText(folder, locks.shared.error()), Dialogs::Icon::Error);
    return FetchOutcome::Kind::NotSetUp;
}

// Takes the locks of the data folder and the port before the write check; how the fetch must
// stop (after telling the user), or nothing. A lock that cannot be made at all is left to the
// write check, which then reports the folder; the port lock is only for the virtual dock's sake
// (a real port opens for one program only) and is done without when its file cannot be made.
std::optional<FetchOutcome::Kind> lockFolderAndPort(Dialogs& dialogs, const QString& dataFolder,
                                                    qint16 port, FetchLocks& locks) {
    const QString folder = withTrailingSeparator(dataFolder);
    const FetchLock::Outcome local = locks.folder.take(dataFolderLockPath(folder));
    if (local == FetchLock::Outcome::HeldElsewhere) {
        dialogs.message(folderBusyText(folder));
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
std::optional<FetchOutcome::Kind> folderLocksHeld(Dialogs& dialogs, const FetchState& fetch,
                                                  FetchLocks& locks) {
    if (!locks.folder.held() && locks.folder.take(dataFolderLockPath(fetch.DataMappe)) ==
                                    FetchLock::Outcome::HeldElsewhere) {
        dialogs.message(folderBusyText(fetch.DataMappe), Dialogs::Icon::Error);
        return FetchOutcome::Kind::Busy;
    }
    return lockSharedFolder(dialogs, fetch.DataMappe, locks, true);
}

// --- What the data folder records of the fetch ----------------------------------------------

QString recordFailedText(const QString& folder, const QString& reason) {
    return QStringLiteral("Hentingen kunne ikke merkes i datamappen (%1): %2")
        .arg(fetchRecordPath(folder), reason);
}

// Removes the fetch's record when the fetch ends, unless a received file is left in the data
// folder: the record then tells the next fetch what that file is. The receive may have handed
// back another data folder; the record is looked after in both.
class RecordUntilTheEnd {
public:
    explicit RecordUntilTheEnd(const FetchState& fetch) : fetch_(fetch), folder_(fetch.DataMappe) {}
    RecordUntilTheEnd(const RecordUntilTheEnd&) = delete;
    RecordUntilTheEnd& operator=(const RecordUntilTheEnd&) = delete;
    ~RecordUntilTheEnd() {
        removeUnlessFileLeft(folder_);
        if (fetch_.DataMappe != folder_)
            removeUnlessFileLeft(fetch_.DataMappe);
    }

private:
    static void removeUnlessFileLeft(const QString& folder) {
        const QString left = findFileCaseBlind(folder, PenLink::kDataFileName);
        if (left.isEmpty() || QFileInfo(left).size() == 0)
            removeFetchRecord(folder);
    }

    const FetchState& fetch_;
    QString folder_;
};

// Just before the receive: frees the name PLDATA.OPL of a leftover and records that a receive
// starts. When the fetch must stop here, the message that says why; else empty.
QString prepareReceive(Services& services, const FetchState& fetch,
                       std::optional<Leftover>& leftover) {
    QString stop;
    if (leftover)
        stop = clearLeftover(services, fetch, *leftover);
    if (stop.isEmpty()) {
        if (const QString error = recordReceiving(fetch.DataMappe); !error.isEmpty())
            stop = recordFailedText(fetch.DataMappe, error);
    }
    if (stop.isEmpty())
        return {};
    return stop + kNewLine +
           QStringLiteral("Ingenting er hentet, og pennen inneholder fortsatt sine data.");
}

// Records that the received file is proven, right before the reply: a fetch killed from here on
// leaves a file that the next fetch hands on (the reply may have reached the pen: records twice
// downstream are better than none). Why it could not be recorded, or empty.
QString recordProvenFor(const FetchState& fetch) {
    const qint64 logSize = QFileInfo(fetch.DataMappe + kLogFileName).size();
    if (const QString error = recordProven(fetch.DataMappe, logSize); !error.isEmpty())
        return recordFailedText(fetch.DataMappe, error);
    return {};
}

// A receive that failed in the dock rather than in the talk with the pen.
bool dockMissing(qint16 result) {
    return result == PenLink::kResultHostMissing || result == PenLink::kResultControlMissing ||
           result == PenLink::kResultPortUnusable;
}

FetchOutcome stopped(FetchOutcome::Kind kind, QString reason = {}) {
    return {kind, std::move(reason), {}, {}};
}

// --- What becomes of the received file ----------------------------------------------------

// A received file as the fetch has read it back.
struct ReceivedFile {
    QString path;
    QByteArray bytes;
    QDateTime writeCheckPassed;
};

QString notHandedOnText(const QString& path, const QString& what) {
    return QStringLiteral("Dataene fra pennen er IKKE levert videre: %1.").arg(what) + kNewLine +
           QStringLiteral("De ligger i %1, og neste henting fører dem i loggen og gir filen "
                          "sitt navn.")
               .arg(path);
}

// The pen gave an empty file: nothing to list, log or hand on. The file stays as PLDATA.OPL,
// and the next fetch receives over it.
FetchOutcome emptyReceived(Dialogs& dialogs, FetchView& view, const QString& why) {
    const QString text = downloadFailedText() + kNewLine + why;
    giveWindowBack(view);
    dialogs.message(text, Dialogs::Icon::Error);
    return {FetchOutcome::Kind::NothingReceived, text, {}, {}};
}

// No PLDATA.OPL came: why, as the user is told.
QString nothingReceivedText(const FetchState& fetch) {
    QString text = downloadFailedText();
    if (folderFull(fetch.DataMappe))
        text += kNewLine + fullFolderText();
    return text;
}

// The reply went out, so the file now holds the only copy of the pen's records: they are listed
// and logged, and the file gets its final name, which hands it on to the downstream program.
// When the log or the name cannot be written, the file is kept as PLDATA.OPL with its "proven"
// record: the next fetch logs what is missing and names it, and this run says it is not done.
FetchOutcome handOn(Services& services, FetchView& view, const FetchState& fetch,
                    const ReceivedFile& file) {
    using Kind = FetchOutcome::Kind;
    Dialogs& dialogs = services.dialogs;
    const ReadResult shown = Visdata(services, view, fetch, file.bytes);
    FetchOutcome outcome{Kind::Emptied, {}, file.path, shown.results};
    if (!shown.logged) {
        outcome.kind = Kind::NotHandedOn;
        outcome.reason =
            notHandedOnText(file.path, QStringLiteral("de kunne ikke føres fullstendig i loggen %1")
                                           .arg(fetch.DataMappe + kLogFileName));
    } else if (const std::optional<QString> named = giveFinalName(
                   dialogs, fetch, file.path, file.writeCheckPassed, shown.results.penId)) {
        outcome.dataFile = *named;
    } else {
        outcome.kind = Kind::NotHandedOn;
        outcome.reason =
            notHandedOnText(file.path, QStringLiteral("filen kunne ikke gis sitt navn"));
    }
    giveWindowBack(view);
    dialogs.message(fetchedText());
    if (outcome.kind == Kind::NotHandedOn)
        dialogs.message(outcome.reason, Dialogs::Icon::Error);
    return outcome;
}

// No reply went out, so the pen still holds every record of the file and gives them again at
// the next fetch: the file is listed but neither logged nor handed on. It is set aside under a
// name the downstream program does not take, its record reading "receiving", so that a fetch
// that finds it as PLDATA.OPL after a failed rename sets it aside too.
FetchOutcome keepBack(Services& services, FetchView& view, FetchState& fetch,
                      const ReceivedFile& file, const QString& noReplyReason) {
    Dialogs& dialogs = services.dialogs;
    const ReadResult shown = Visdata(services, view, fetch, file.bytes, LogEntry::Skip);
    FetchOutcome outcome{FetchOutcome::Kind::NotEmptied, noReplyReason, file.path, shown.results};
    recordReceiving(fetch.DataMappe); // a record that failed as "proven" may be gone

    const RenameOutcome aside = renameWithoutReplacing(
        file.path, fetch.DataMappe, setAsideFileName(QFileInfo(file.path).lastModified()));
    QString where;
    if (aside.renamed) {
        outcome.dataFile = fetch.DataMappe + aside.finalName;
        flushFolder(fetch.DataMappe);
        where = QStringLiteral("Filen er lagt til side som \"%1\" og leveres ikke videre.")
                    .arg(aside.finalName);
    } else {
        where = QStringLiteral("Filen %1 kunne ikke legges til side (%2); neste henting legger "
                               "den til side.")
                    .arg(file.path, aside.error);
    }
    giveWindowBack(view);
    dialogs.message(fetchedPenNotEmptiedText(noReplyReason) + kNewLine + where,
                    Dialogs::Icon::Error);
    return outcome;
}

// The reply goes out only when our copy of the received file is proven; otherwise the pen keeps
// its data.
FetchOutcome replyAndHandOn(Services& services, FetchView& view, FetchState& fetch,
                            ReceivedFile file) {
    Received copy = proveReceived(fetch, file.path);
    QString noReplyReason = copy.notProven;
    if (noReplyReason.isEmpty())
        noReplyReason = prepareReply();
    if (noReplyReason.isEmpty())
        noReplyReason = recordProvenFor(fetch);
    if (noReplyReason.isEmpty())
        replyToPen(services.penLink);
    file.bytes = std::move(copy.bytes);
    if (file.bytes.isEmpty())
        return emptyReceived(services.dialogs, view, noReplyReason);
    if (noReplyReason.isEmpty())
        return handOn(services, view, fetch, file);
    return keepBack(services, view, fetch, file, noReplyReason);
}

// --- How a fetch ends ------------------------------------------------------------------------

// How a fetch ends once it is past its port check. Failures before the reply leave one last
// message to be said before the window is given back; the paths after the receive have said
// theirs already.
struct FetchEnd {
    FetchOutcome outcome;
    QString lastMessage;
    Dialogs::Icon icon = Dialogs::Icon::None;
    bool progressBack = false; // a failed receive puts the bar back to 0
    bool clearStatus = true;   // a failed write check leaves the status as it was
};

FetchEnd stop(FetchOutcome::Kind kind) {
    return {stopped(kind)};
}

// Says `text` and stops with it as the reason.
FetchEnd stopSaying(FetchOutcome::Kind kind, const QString& text,
                    Dialogs::Icon icon = Dialogs::Icon::None) {
    return {stopped(kind, text), text, icon};
}

// What a fetch holds until it has ended, and the one way every path ends: a kept leftover is
// reported (once, before the fetch's own last word), the last message is said, the window is
// given back and the status cleared. The locks and the record go only after that, when the
// user has closed the last message.
class FetchEnding {
public:
    FetchEnding(Services& services, FetchView& view, const FetchState& fetch)
        : services_(services), view_(view), fetch_(fetch) {}
    FetchEnding(const FetchEnding&) = delete;
    FetchEnding& operator=(const FetchEnding&) = delete;

    FetchLocks locks;
    std::optional<RecordUntilTheEnd> record;
    std::optional<Leftover> leftover;

    // Tells the user where a kept leftover's data are, at the first call only.
    void reportLeftover() {
        if (leftover && !leftoverReported_)
            velkar::reportLeftover(services_, fetch_, *leftover);
        leftoverReported_ = true;
    }

    FetchOutcome end(FetchEnd how) {
        reportLeftover();
        if (!how.lastMessage.isEmpty())
            services_.dialogs.message(how.lastMessage, how.icon);
        giveWindowBack(view_);
        if (how.progressBack)
            view_.progressChanged(0);
        if (how.clearStatus)
            view_.stageChanged(FetchStage::Ended);
        return std::move(how.outcome);
    }

private:
    Services& services_;
    FetchView& view_;
    const FetchState& fetch_;
    bool leftoverReported_ = false;
};

// The fetch from the locks on: everything it holds is kept in `ending`, and the way it ends is
// returned for `ending` to carry out.
FetchEnd fetchFromPen(Services& services, FetchView& view, FetchState& fetch, qint16 port,
                      const QString& dataFolder, FetchEnding& ending) {
    using Kind = FetchOutcome::Kind;
    if (const auto busy = lockFolderAndPort(services.dialogs, dataFolder, port, ending.locks))
        return stop(*busy);
    SjekkMappen(services, dataFolder, fetch);
    if (fetch.MappeNektet) {
        FetchEnd end = stop(Kind::NotSetUp);
        end.clearStatus = false;
        return end;
    }
    if (const auto busy = folderLocksHeld(services.dialogs, fetch, ending.locks))
        return stop(*busy);
    ending.record.emplace(fetch);
    const QDateTime writeCheckPassed = services.clock.localNow();
    LeftoverOutcome leftover = takeLeftover(services, fetch);
    if (leftover.failed)
        return stop(Kind::Stopped);
    ending.leftover = std::move(leftover.leftover);

    wakePen(services, view, fetch, port);
    if (const QString text = prepareReceive(services, fetch, ending.leftover); !text.isEmpty())
        return stopSaying(Kind::Stopped, text, Dialogs::Icon::Error);
    const qint16 received = receive(services, fetch);
    if (received != PenLink::kResultOk) {
        FetchEnd end = stopSaying(dockMissing(received) ? Kind::DockMissing : Kind::NothingReceived,
                                  communicationErrorText(received));
        end.progressBack = true;
        return end;
    }
    transferWait(services, view, fetch);
    settle(services, fetch);
    ending.reportLeftover();
    const QString receivedPath = findFileCaseBlind(fetch.DataMappe, PenLink::kDataFileName);
    if (receivedPath.isEmpty())
        return stopSaying(Kind::NothingReceived, nothingReceivedText(fetch), Dialogs::Icon::Error);
    settle(services, fetch);
    return {replyAndHandOn(services, view, fetch, {receivedPath, {}, writeCheckPassed})};
}

} // namespace

void NetoCtl1_TransferProgress(const Services& services, FetchState& fetch, qint16 count) {
    fetch.NetoAntall = count;
    fetch.NetoTid = services.clock.elapsed();
}

void NetoCtl1_TransferStatus(FetchState& fetch, qint16 statusCode) {
    if (statusCode == PenLink::kStatusComplete)
        fetch.NetoFerdig = true;
}

void SjekkMappen(Services& services, const QString& dataFolder, FetchState& fetch) {
    fetch.DataMappe = withTrailingSeparator(dataFolder);
    const QString probePath = fetch.DataMappe + kProbeFileName;
    QFile::remove(probePath); // a probe left from an earlier run; usually there is none

    QFile probe(probePath);
    bool passed = probe.open(QIODevice::WriteOnly);
    if (passed) {
        probe.close();
        passed = probe.error() == QFileDevice::NoError && QFile::remove(probePath);
    }
    if (!passed) {
        services.dialogs.message(noAccessText(fetch.DataMappe));
        fetch.MappeNektet = true;
        return;
    }
    fetch.MappeNektet = false;
}

void LeseStart(Services& services, FetchView& view) {
    view.stageChanged(FetchStage::Waiting);
    services.pump.processPending();
}

QString fetchStageText(FetchStage stage) {
    switch (stage) {
    case FetchStage::Waiting:
        return QStringLiteral("Venter på OPL");
    case FetchStage::Waking:
        return QStringLiteral("Vekker OPL");
    case FetchStage::Receiving:
        return QStringLiteral("Henter Data fra OPL");
    case FetchStage::Ended:
        break;
    }
    return {};
}

FetchOutcome OPL_Click(Services& services, FetchView& view, FetchState& fetch,
                       const FetchRequest& request) {
    using Kind = FetchOutcome::Kind;
    LongOperation operation(services);
    if (!operation.started())
        return stopped(Kind::Busy);

    view.enableInput(false);
    view.resultsCleared();
    view.recordsCleared();
    fetch.NetoAntall = 0;
    const std::optional<qint16> port = portOrMessage(services, request.portText);
    if (!port) {
        view.enableInput(true);
        return stopped(Kind::NotSetUp);
    }

    view.showBusy(true);
    LeseStart(services, view);
    services.pump.processPending();
    FetchEnding ending(services, view, fetch);
    return ending.end(fetchFromPen(services, view, fetch, *port, request.dataFolder, ending));
}

void followPenLink(Services& services, FetchState& fetch) {
    Services* s = &services;
    FetchState* f = &fetch;
    QObject::connect(
        &services.penLink, &PenLink::TransferProgress, f,
        [s, f](qint32, qint16 count, qint32) { NetoCtl1_TransferProgress(*s, *f, count); });
    QObject::connect(&services.penLink, &PenLink::TransferStatus, f,
                     [f](qint16 statusCode, const QString&, qint32, qint32) {
                         NetoCtl1_TransferStatus(*f, statusCode);
                     });
}

} // namespace velkar
