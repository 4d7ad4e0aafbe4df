#include "collect/ReceivedFile.h"

#include "collect/CollectionLog.h"
#include "collect/FetchRecord.h"
#include "collect/FetchTexts.h"
#include "collect/FinalName.h"
#include "collect/ReplyFile.h"
#include "collect/ResultReader.h"
#include "common/FolderPath.h"
#include "common/StableStorage.h"
#include "core/LongOperation.h"

#include <QFileInfo>

#include <optional>

namespace velkar {
namespace {

// --- Messages ----------------------------------------------------------------------------
// The texts the user is told, their blanks filled in where they are said.

const QString kDownloadFailed = QStringLiteral("Nedlastning feilet!") + kNewLine +
                                QStringLiteral("Eller pennen inneholdt ingen data!");
const QString kFetched =
    QStringLiteral("Data fra penn er hentet.") + kNewLine +
    QStringLiteral("Pennen er tømt for data og klokke er satt til maskinens klokke");
// %1: why no reply went out; %2: where the file is now.
const QString kFetchedPenNotEmptied =
    QStringLiteral("Data fra penn er hentet, men pennen er IKKE tømt:") + kNewLine +
    QStringLiteral("%1") + kNewLine + QStringLiteral("Pennen inneholder fortsatt sine data.") +
    kNewLine + QStringLiteral("%2");
// %1: the wished name; %2: the name given.
const QString kNameTaken = QStringLiteral("Filen \"%1\" fantes fra før i datamappen.") + kNewLine +
                           QStringLiteral("Dataene fra pennen er lagret som \"%2\".");
// %1: the received file; %2: the wished name; %3: why.
const QString kRenameFailed = QStringLiteral("Filen %1 kunne ikke gis navnet \"%2\":") + kNewLine +
                              QStringLiteral("%3") + kNewLine +
                              QStringLiteral("Dataene ligger fortsatt i %1.");
// %1: what went wrong; %2: the received file.
const QString kNotHandedOn =
    QStringLiteral("Dataene fra pennen er IKKE levert videre: %1.") + kNewLine +
    QStringLiteral("De ligger i %2, og neste henting fører dem i loggen og gir filen sitt navn.");
const QString kSetAside =
    QStringLiteral("Filen er lagt til side som \"%1\" og leveres ikke videre.");
const QString kNotSetAside =
    QStringLiteral("Filen %1 kunne ikke legges til side (%2); neste henting legger den til side.");
const QString kEmptyFile = QStringLiteral("Filen %1 fra pennen er tom.");
const QString kNotComplete = QStringLiteral(
    "Pennen meldte ikke at overføringen var fullført; filen %1 kan være ufullstendig.");
const QString kReplyNotWritten =
    QStringLiteral("Svarfilen %1 kunne ikke skrives i arbeidsmappen: %2");

// --- Steps -------------------------------------------------------------------------------

// The received file as it is when the fetch decides whether to reply: the bytes read back and,
// when the copy on disk is not proven to hold the pen's data, why not.
struct Received {
    QByteArray bytes;
    QString notProven;
};

// The pen's data are the only copy until the reply goes out: our copy is proven when it is
// safe on disk (flushed), read back whole, not empty, and the pen link reported the transfer
// complete rather than falling silent.
Received proveReceived(StableStorage& storage, const FetchState& fetch,
                       const QString& receivedPath) {
    ReadBack back = storage.flushAndReadBack(receivedPath);
    Received received{std::move(back.bytes), std::move(back.error)};
    if (received.notProven.isEmpty() && received.bytes.isEmpty())
        received.notProven = kEmptyFile.arg(receivedPath);
    if (received.notProven.isEmpty() && !fetch.NetoFerdig)
        received.notProven = kNotComplete.arg(receivedPath);
    if (!received.notProven.isEmpty())
        received.notProven = ledByFullFolder(back.folderFull, received.notProven);
    return received;
}

// Writes the reply file, and records that the received file is proven right before the reply:
// a fetch killed from here on leaves a file that the next fetch hands on (the reply may have
// reached the pen: records twice downstream are better than none). Why the reply must not go
// out, or empty.
QString prepareReply(FetchRecordKeeper& record) {
    if (const QString error = writeReplyFile(); !error.isEmpty())
        return kReplyNotWritten.arg(PenLink::kReplyFileName, error);
    return record.proven();
}

// Sends the reply that makes the pen empty itself.
void replyToPen(PenLink& link) {
    link.SetProperty(PenLink::kBeforeSend.id, PenLink::kBeforeSend.value);
    // The result is not examined.
    link.SendFiles({QString(), PenLink::kReplyFileName}, PenLink::kPattern);
}

// The pen gave an empty file: nothing to list, log or hand on. The file stays as PLDATA.OPL,
// and the next fetch receives over it.
FetchOutcome emptyReceived(Dialogs& dialogs, FetchView& view, const QString& why) {
    const QString text = kDownloadFailed + kNewLine + why;
    giveWindowBack(view);
    dialogs.message(text, Dialogs::Icon::Error);
    return {FetchOutcome::Kind::NothingReceived, text, {}, {}};
}

// What the fetch does with a file it has read: hand it on, or keep it back from downstream.
struct Decision {
    bool handedOn = false; // the reply went out
    QString noReplyReason; // else why not
    ReadResult shown;      // what the reader listed and reported
    QString wishedName;    // the name the file is to get; empty when it keeps PLDATA.OPL
};

// The reply went out, so the file now holds the only copy of the pen's records: they are listed
// and logged, and the file gets its final name, which hands it on to the downstream program.
// When the log or the name cannot be written, the file is kept as PLDATA.OPL with its "proven"
// record: the next fetch logs what is missing and names it, and this run says it is not done.
FetchOutcome handOn(Dialogs& dialogs, FetchView& view, const FetchState& fetch,
                    const ReceivedFile& file, const Decision& decision,
                    const std::optional<RenameOutcome>& renamed) {
    using Kind = FetchOutcome::Kind;
    FetchOutcome outcome{Kind::Emptied, {}, file.path, decision.shown.results};
    if (!renamed) {
        outcome.kind = Kind::NotHandedOn;
        outcome.reason =
            kNotHandedOn.arg(QStringLiteral("de kunne ikke føres fullstendig i loggen %1")
                                 .arg(fetch.DataMappe + kLogFileName),
                             file.path);
    } else if (!renamed->renamed) {
        dialogs.message(kRenameFailed.arg(file.path, decision.wishedName, renamed->error),
                        Dialogs::Icon::Error);
        outcome.kind = Kind::NotHandedOn;
        outcome.reason =
            kNotHandedOn.arg(QStringLiteral("filen kunne ikke gis sitt navn"), file.path);
    } else {
        if (renamed->tookOtherName)
            dialogs.message(kNameTaken.arg(decision.wishedName, renamed->finalName));
        outcome.dataFile = fetch.DataMappe + renamed->finalName;
    }
    giveWindowBack(view);
    dialogs.message(kFetched);
    if (outcome.kind == Kind::NotHandedOn)
        dialogs.message(outcome.reason, Dialogs::Icon::Error);
    return outcome;
}

// No reply went out, so the pen still holds every record of the file and gives them again at
// the next fetch: the file is listed but neither logged nor handed on. It is set aside under a
// name the downstream program does not take, its record reading "receiving", so that a fetch
// that finds it as PLDATA.OPL after a failed rename sets it aside too.
FetchOutcome keepBack(Dialogs& dialogs, FetchView& view, const FetchState& fetch,
                      const ReceivedFile& file, const Decision& decision,
                      const RenameOutcome& aside) {
    FetchOutcome outcome{FetchOutcome::Kind::NotEmptied, decision.noReplyReason, file.path,
                         decision.shown.results};
    QString where = kNotSetAside.arg(file.path, aside.error);
    if (aside.renamed) {
        outcome.dataFile = fetch.DataMappe + aside.finalName;
        flushFolder(fetch.DataMappe);
        where = kSetAside.arg(aside.finalName);
    }
    giveWindowBack(view);
    dialogs.message(kFetchedPenNotEmptied.arg(decision.noReplyReason, where), Dialogs::Icon::Error);
    return outcome;
}

} // namespace

Arrived findReceived(const QString& dataMappe) {
    Arrived arrived{findFileCaseBlind(dataMappe, PenLink::kDataFileName), {}};
    if (arrived.path.isEmpty()) {
        arrived.whyNone = kDownloadFailed;
        if (folderIsFull(dataMappe))
            arrived.whyNone += kNewLine + fullFolderText();
    }
    return arrived;
}

FetchOutcome replyAndHandOn(Services& services, FetchView& view, const FetchState& fetch,
                            FetchRecordKeeper& record, ReceivedFile file) {
    Received copy = proveReceived(*services.storage, fetch, file.path);
    if (copy.bytes.isEmpty())
        return emptyReceived(services.dialogs, view, copy.notProven);
    // Unproven, or proven but the reply could not be prepared: either keeps the reply back.
    const QString noReplyReason = copy.notProven.isEmpty() ? prepareReply(record) : copy.notProven;
    Decision decision{noReplyReason.isEmpty(), noReplyReason, {}, {}};
    if (decision.handedOn)
        replyToPen(services.penLink);
    file.bytes = std::move(copy.bytes);

    // A file that is not handed on gets no log entry: the pen gives its records again.
    decision.shown = Visdata(services, view, fetch, file.bytes,
                             decision.handedOn ? LogEntry::Write : LogEntry::Skip);
    // The final name is made with the pen ID the result panel shows; a file that is handed on
    // but could not be logged keeps its name, for the next fetch to finish.
    std::optional<RenameOutcome> renamed;
    if (!decision.handedOn || decision.shown.logged) {
        decision.wishedName =
            decision.handedOn
                ? finalDataFileName(file.writeCheckPassed, decision.shown.results.penId)
                : setAsideFileName(QFileInfo(file.path).lastModified());
        renamed = renameWithoutReplacing(file.path, fetch.DataMappe, decision.wishedName);
    }
    if (decision.handedOn)
        return handOn(services.dialogs, view, fetch, file, decision, renamed);
    return keepBack(services.dialogs, view, fetch, file, decision, *renamed);
}

} // namespace velkar
