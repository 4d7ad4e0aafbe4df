#include "collect/DataFetch.h"

#include "collect/FinalName.h"
#include "collect/ReplyFile.h"
#include "collect/ResultReader.h"
#include "common/Cp1252.h"
#include "common/FetchLock.h"
#include "common/FolderPath.h"
#include "common/LeadingNumber.h"
#include "common/PortNumber.h"
#include "shell/LongOperation.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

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

// The port number from the Tag of OPL; nothing (after telling the user) when no usable port is
// set. Nothing has been touched then but the fetch display.
std::optional<qint16> portOrMessage(frmDataInn& window) {
    const double portNumber = leadingNumber(window.oplTag());
    Dialogs& dialogs = window.services().dialogs;
    if (!(portNumber > 0)) {
        dialogs.message(noPortText());
        return std::nullopt;
    }
    const std::optional<qint16> port = portFromText(window.oplTag());
    if (!port)
        dialogs.message(portTooLargeText(window.oplTag()));
    return port;
}

void configurePenLink(PenLink& link, qint16 port) {
    for (const PenLink::Setting& setting : PenLink::kFetchSettings)
        link.SetProperty(setting.id,
                         setting.id == PenLink::Port ? PenLink::Value{port} : setting.value);
}

// Processes events until `seconds` have passed since NetoTid. A progress event moves NetoTid
// and so lengthens the wait.
void waitSinceNetoTid(frmDataInn& window, const FetchState& fetch, double seconds) {
    const Clock& clock = window.services().clock;
    EventPump& pump = window.services().pump;
    while (clock.elapsed() - fetch.NetoTid < seconds)
        pump.waitPass(fetch.NetoTid + seconds);
}

void settle(frmDataInn& window, FetchState& fetch) {
    fetch.NetoTid = window.services().clock.elapsed();
    waitSinceNetoTid(window, fetch, kSettleSeconds);
}

// Follows the pen link's progress until it reports completion or falls silent for NetoFrist
// seconds.
void transferWait(frmDataInn& window, FetchState& fetch) {
    const Clock& clock = window.services().clock;
    EventPump& pump = window.services().pump;
    qint16 lastShown = 0;
    while (clock.elapsed() - fetch.NetoTid < fetch.NetoFrist && !fetch.NetoFerdig) {
        if (fetch.NetoAntall != lastShown) {
            if (lastShown == 0)
                window.Label9->setText(QStringLiteral("Henter Data fra OPL"));
            fetch.NetoTid = clock.elapsed();
            window.Bar1->setValue(std::clamp<int>(fetch.NetoAntall, kBarMinimum, kBarMaximum));
            lastShown = fetch.NetoAntall;
        }
        pump.waitPass(fetch.NetoTid + fetch.NetoFrist);
    }
}

// Wakes the pen, gives it its time and has the pen link receive its file; the receive result.
qint16 wakeAndReceive(frmDataInn& window, FetchState& fetch, qint16 port) {
    configurePenLink(window.NetoCtl1, port);
    fetch.NetoFerdig = false;
    window.LoadDll1.setPort(port);
    window.LoadDll1.WakeUp();
    fetch.NetoTid = window.services().clock.elapsed();
    window.Label9->setText(QStringLiteral("Vekker OPL"));
    waitSinceNetoTid(window, fetch, kWakeUpSeconds);

    const qint16 result =
        window.NetoCtl1.ReceiveFiles(PenLink::kReceiveMode, fetch.DataMappe, PenLink::kPattern);
    fetch.NetoFrist = kProgressLimitSeconds;
    fetch.NetoTid = window.services().clock.elapsed();
    return result;
}

// A folder as the user knows it: without the separator at its end, but for a root.
QString folderForUser(const QString& folder) {
    return folder.size() > 1 && folder.endsWith(u'/') ? folder.chopped(1) : folder;
}

QString fullFolderText() {
    return QStringLiteral("Datamappen er full.");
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

// Sends the reply that makes the pen empty itself, once the reply file is written. Why no
// reply went out, or empty.
QString replyToPen(frmDataInn& window) {
    if (const QString error = writeReplyFile(); !error.isEmpty())
        return QStringLiteral("Svarfilen %1 kunne ikke skrives i arbeidsmappen: %2")
            .arg(PenLink::kReplyFileName, error);
    window.NetoCtl1.SetProperty(PenLink::kBeforeSend.id, PenLink::kBeforeSend.value);
    // The result is not examined.
    window.NetoCtl1.SendFiles({QString(), PenLink::kReplyFileName}, PenLink::kPattern);
    return {};
}

// Leaves the received file under its final name and tells the user when that name was taken
// or the file could not be renamed.
void giveFinalName(frmDataInn& window, const FetchState& fetch, const QString& receivedPath,
                   const QDateTime& writeCheckPassed) {
    const QString wished = finalDataFileName(writeCheckPassed, window.Label5[3]->text());
    const RenameOutcome outcome = renameWithoutReplacing(receivedPath, fetch.DataMappe, wished);
    Dialogs& dialogs = window.services().dialogs;
    if (!outcome.renamed)
        dialogs.message(renameFailedText(receivedPath, wished, outcome.error),
                        Dialogs::Icon::Error);
    else if (outcome.tookOtherName)
        dialogs.message(nameTakenText(wished, outcome.finalName));
}

// --- The locks of a fetch --------------------------------------------------------------------

// The data folder and the dock belong to one fetch at a time, in this program or another one:
// two fetches into one folder would take each other's PLDATA.OPL, and two on one dock each
// other's pen.
struct FetchLocks {
    FetchLock folder;
    FetchLock port;
};

QString folderBusyText(const QString& folder) {
    return QStringLiteral("En annen henting pågår i mappen %1.").arg(folderForUser(folder));
}

// Takes the locks of the data folder and the port; false (after telling the user) when another
// fetch holds one. A lock that cannot be made at all is left to the write check, which then
// reports the folder; the port lock is only for the virtual dock's sake (a real port opens for
// one program only) and is done without when its file cannot be made.
bool lockFolderAndPort(frmDataInn& window, qint16 port, FetchLocks& locks) {
    const QString folder = withTrailingSeparator(window.Label12->text());
    Dialogs& dialogs = window.services().dialogs;
    if (locks.folder.take(dataFolderLockPath(folder)) == FetchLock::Outcome::HeldElsewhere) {
        dialogs.message(folderBusyText(folder));
        return false;
    }
    return lockPort(locks.port, port, dialogs);
}

// After the write check has passed: the folder's lock must be held now.
bool folderLockHeld(frmDataInn& window, const FetchState& fetch, FetchLocks& locks) {
    if (locks.folder.held())
        return true;
    const FetchLock::Outcome outcome = locks.folder.take(dataFolderLockPath(fetch.DataMappe));
    if (outcome == FetchLock::Outcome::Taken)
        return true;
    window.services().dialogs.message(
        outcome == FetchLock::Outcome::HeldElsewhere
            ? folderBusyText(fetch.DataMappe)
            : QStringLiteral("Datamappen %1 kunne ikke låses for hentingen: %2")
                  .arg(folderForUser(fetch.DataMappe), locks.folder.error()),
        Dialogs::Icon::Error);
    return false;
}

// --- A received file left behind by an interrupted fetch --------------------------------

// A PLDATA.OPL that lies in the data folder when a fetch starts was left by a fetch that ended
// before the file got its name: once the reply has gone out it holds the only copy of those
// records. The receive would overwrite it, so it is copied under a final name of its own first,
// and the copy counts only when it is read back whole. An empty leftover holds nothing and is
// not copied.
struct Leftover {
    QString copyPath; // empty when the leftover was empty
    QByteArray content;
};

// The pen ID of a received file: the first four characters of its last ID line.
QString penIdOf(const QByteArray& content) {
    QString penId;
    LineSplitter splitter([&](QByteArrayView line) {
        if (classifyLine(line).idLine)
            penId = fromCp1252(line.first(4));
    });
    splitter.feed(content);
    splitter.finish();
    return penId;
}

QString leftoverNotSavedText(const QString& reason) {
    return QStringLiteral("En tidligere henting ble avbrutt før filen %1 fikk sitt navn, og "
                          "filen kunne ikke sikres:")
               .arg(PenLink::kDataFileName) +
           kNewLine + reason + kNewLine +
           QStringLiteral("Ingenting er hentet. Filen %1 er urørt, og pennen inneholder "
                          "fortsatt sine data.")
               .arg(PenLink::kDataFileName);
}

// Writes the copy and proves it; why it does not count, or empty. A copy that does not count
// is removed again.
QString writeProvenCopy(const QString& copyPath, const QByteArray& content) {
    QSaveFile copy(copyPath);
    // Unbuffered, so that a write on a full disk reports its failure; a buffered QSaveFile
    // loses the failure of its last flush and commits an empty file.
    if (!copy.open(QIODevice::WriteOnly | QIODevice::Unbuffered) ||
        copy.write(content) != content.size() || !copy.commit()) {
        const QString error = copy.errorString();
        copy.cancelWriting();
        return QStringLiteral("Kopien %1 kunne ikke skrives: %2").arg(copyPath, error);
    }
    const ReadBack back = flushAndReadBack(copyPath);
    QString error = back.error;
    if (error.isEmpty() && back.bytes != content)
        error = QStringLiteral("Kopien %1 holder ikke det samme som filen %2.")
                    .arg(copyPath, PenLink::kDataFileName);
    if (!error.isEmpty())
        QFile::remove(copyPath);
    return error;
}

// Nothing when there is no leftover; the leftover with its proven copy; or, after telling the
// user, a failure: the fetch must stop before the receive then.
struct LeftoverOutcome {
    std::optional<Leftover> leftover;
    bool failed = false;
};

LeftoverOutcome copyLeftover(frmDataInn& window, const FetchState& fetch) {
    const QString folder = fetch.DataMappe;
    const QString path = findFileCaseBlind(folder, PenLink::kDataFileName);
    if (path.isEmpty())
        return {};
    QString error;
    Leftover leftover;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        error = QStringLiteral("Filen %1 kunne ikke leses: %2").arg(path, file.errorString());
    } else {
        leftover.content = file.readAll();
        if (file.error() != QFileDevice::NoError)
            error = QStringLiteral("Filen %1 kunne ikke leses: %2").arg(path, file.errorString());
    }
    if (error.isEmpty() && !leftover.content.isEmpty()) {
        const QString name =
            finalDataFileName(QFileInfo(path).lastModified(), penIdOf(leftover.content));
        QString copyPath = folder + name;
        for (int attempt = 2; QFileInfo::exists(copyPath); ++attempt)
            copyPath = folder + nameForAttempt(name, attempt);
        error = writeProvenCopy(copyPath, leftover.content);
        leftover.copyPath = copyPath;
    }
    if (!error.isEmpty()) {
        if (folderFull(folder))
            error = fullFolderText() + kNewLine + error;
        window.services().dialogs.message(leftoverNotSavedText(error), Dialogs::Icon::Error);
        return {std::nullopt, true};
    }
    return {std::move(leftover), false};
}

// Whether PLDATA.OPL still holds the leftover: then the receive brought nothing new.
bool stillTheLeftover(const FetchState& fetch, const Leftover& leftover) {
    QFile file(findFileCaseBlind(fetch.DataMappe, PenLink::kDataFileName));
    if (!file.exists() || !file.open(QIODevice::ReadOnly))
        return false;
    const QByteArray content = file.readAll();
    return file.error() == QFileDevice::NoError && content == leftover.content;
}

// The leftover is kept under its own name: its lines go into the log unless the fetch that
// left it had logged them, and the user is told where its data are.
void keepLeftover(frmDataInn& window, const FetchState& fetch, const Leftover& leftover) {
    Dialogs& dialogs = window.services().dialogs;
    if (const QString error =
            logSavedFile(fetch.DataMappe, leftover.content, window.services().clock.localNow());
        !error.isEmpty())
        dialogs.message(QStringLiteral("Loggfilen %1 kunne ikke skrives:")
                                .arg(fetch.DataMappe + QStringLiteral("OPL.log")) +
                            kNewLine + error + kNewLine +
                            QStringLiteral("Dataene fra den avbrutte hentingen er ikke ført i "
                                           "loggen."),
                        Dialogs::Icon::Error);
    dialogs.message(QStringLiteral("En tidligere henting ble avbrutt før filen %1 fikk sitt navn.")
                        .arg(PenLink::kDataFileName) +
                    kNewLine +
                    QStringLiteral("Dataene fra den er lagret som \"%1\".")
                        .arg(QFileInfo(leftover.copyPath).fileName()));
}

// After a receive that went wrong: the leftover still lies there as PLDATA.OPL, and its copy
// goes again; when PLDATA.OPL changed after all, the copy is kept.
void settleLeftoverAfterError(frmDataInn& window, const FetchState& fetch,
                              const std::optional<Leftover>& leftover) {
    if (!leftover || leftover->copyPath.isEmpty())
        return;
    if (stillTheLeftover(fetch, *leftover))
        QFile::remove(leftover->copyPath);
    else
        keepLeftover(window, fetch, *leftover);
}

} // namespace

void NetoCtl1_TransferProgress(frmDataInn& window, FetchState& fetch, qint16 count) {
    fetch.NetoAntall = count;
    fetch.NetoTid = window.services().clock.elapsed();
}

void NetoCtl1_TransferStatus(FetchState& fetch, qint16 statusCode) {
    if (statusCode == PenLink::kStatusComplete)
        fetch.NetoFerdig = true;
}

void SjekkMappen(frmDataInn& window, FetchState& fetch) {
    fetch.DataMappe = withTrailingSeparator(window.Label12->text());
    const QString probePath = fetch.DataMappe + kProbeFileName;
    QFile::remove(probePath); // a probe left from an earlier run; usually there is none

    QFile probe(probePath);
    bool passed = probe.open(QIODevice::WriteOnly);
    if (passed) {
        probe.close();
        passed = probe.error() == QFileDevice::NoError && QFile::remove(probePath);
    }
    if (!passed) {
        window.services().dialogs.message(noAccessText(fetch.DataMappe));
        fetch.MappeNektet = true;
        return;
    }
    fetch.MappeNektet = false;
}

void LeseStart(frmDataInn& window) {
    window.List1Items->clear();
    window.Bar1->setVisible(true);
    window.Bar1->setValue(0);
    window.Label9->setText(QStringLiteral("Venter på OPL"));
    window.Label9->setVisible(true);
    window.services().pump.processPending();
}

void OPL_Click(frmDataInn& window, FetchState& fetch) {
    LongOperation operation(window);
    if (!operation.started())
        return;
    Services& services = window.services();

    window.setEnabled(false);
    window.Frame1->setVisible(false);
    window.List1Items->clear();
    fetch.NetoAntall = 0;
    const std::optional<qint16> port = portOrMessage(window);
    if (!port) {
        window.setEnabled(true);
        return;
    }

    window.setBusyPointer(true);
    LeseStart(window);
    services.pump.processPending();
    FetchLocks locks; // held to the end of the fetch
    if (!lockFolderAndPort(window, *port, locks)) {
        giveWindowBack(window);
        window.Label9->clear();
        return;
    }
    SjekkMappen(window, fetch);
    if (fetch.MappeNektet) {
        giveWindowBack(window);
        return;
    }
    if (!folderLockHeld(window, fetch, locks)) {
        giveWindowBack(window);
        window.Label9->clear();
        return;
    }
    const QDateTime writeCheckPassed = services.clock.localNow();
    const LeftoverOutcome leftover = copyLeftover(window, fetch);
    if (leftover.failed) {
        giveWindowBack(window);
        window.Label9->clear();
        return;
    }

    const qint16 received = wakeAndReceive(window, fetch, *port);
    if (received != PenLink::kResultOk) {
        settleLeftoverAfterError(window, fetch, leftover.leftover);
        services.dialogs.message(communicationErrorText(received));
        giveWindowBack(window);
        window.Bar1->setValue(0);
        window.Label9->clear();
        return;
    }
    transferWait(window, fetch);
    settle(window, fetch);
    bool nothingNew = false;
    if (leftover.leftover) {
        nothingNew = stillTheLeftover(fetch, *leftover.leftover);
        if (nothingNew && !leftover.leftover->copyPath.isEmpty())
            QFile::remove(
                findFileCaseBlind(fetch.DataMappe, PenLink::kDataFileName)); // kept as the copy
        if (!leftover.leftover->copyPath.isEmpty())
            keepLeftover(window, fetch, *leftover.leftover);
    }
    const QString receivedPath = findFileCaseBlind(fetch.DataMappe, PenLink::kDataFileName);
    if (receivedPath.isEmpty() || nothingNew) {
        QString text = downloadFailedText();
        if (folderFull(fetch.DataMappe))
            text += kNewLine + fullFolderText();
        services.dialogs.message(text, Dialogs::Icon::Error);
        giveWindowBack(window);
        window.Label9->clear();
        return;
    }
    settle(window, fetch);

    // The reply goes out only when our copy is proven; otherwise the pen keeps its data.
    const Received copy = proveReceived(fetch, receivedPath);
    const QString noReplyReason = copy.notProven.isEmpty() ? replyToPen(window) : copy.notProven;
    if (!copy.bytes.isEmpty()) {
        Visdata(window, fetch, copy.bytes);
        giveFinalName(window, fetch, receivedPath, writeCheckPassed);
    }
    // An empty file holds nothing to list, log or hand on; it stays as PLDATA.OPL, and the next
    // fetch receives over it.

    giveWindowBack(window);
    if (noReplyReason.isEmpty())
        services.dialogs.message(fetchedText());
    else
        services.dialogs.message(fetchedPenNotEmptiedText(noReplyReason), Dialogs::Icon::Error);
    window.Label9->clear();
}

FetchState& connectDataFetch(frmDataInn& window) {
    frmDataInn* w = &window;
    FetchState* fetch = new FetchState(w);
    QObject::connect(window.OPL, &QPushButton::clicked, w, [w, fetch] { OPL_Click(*w, *fetch); });
    QObject::connect(
        &window.NetoCtl1, &PenLink::TransferProgress, w,
        [w, fetch](qint32, qint16 count, qint32) { NetoCtl1_TransferProgress(*w, *fetch, count); });
    QObject::connect(&window.NetoCtl1, &PenLink::TransferStatus, w,
                     [fetch](qint16 statusCode, const QString&, qint32, qint32) {
                         NetoCtl1_TransferStatus(*fetch, statusCode);
                     });
    return *fetch;
}

} // namespace velkar
