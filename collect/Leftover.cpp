#include "collect/Leftover.h"

#include "collect/CollectionLog.h"
#include "collect/FetchRecord.h"
#include "collect/FetchTexts.h"
#include "collect/FinalName.h"
#include "collect/ResultLines.h"
#include "common/Cp1252.h"
#include "common/FolderPath.h"
#include "common/StableStorage.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

namespace velkar {
namespace {

// The texts the user is told; %1 is the name PLDATA.OPL wherever it stands.
const QString kNothingFetched = QStringLiteral(
    "Ingenting er hentet. Filen %1 er urørt, og pennen inneholder fortsatt sine data.");
// %2: why.
const QString kNotKept = QStringLiteral("En tidligere henting ble avbrutt før filen %1 fikk sitt "
                                        "navn, og filen kunne ikke sikres:") +
                         kNewLine + QStringLiteral("%2") + kNewLine + kNothingFetched;
// %2: why.
const QString kNotSetAside =
    QStringLiteral("En tidligere henting ble avbrutt før pennen meldte at overføringen var "
                   "fullført, og filen %1 kunne ikke legges til side:") +
    kNewLine + QStringLiteral("%2") + kNewLine + kNothingFetched;
// %2: the name it was set aside as.
const QString kSetAside =
    QStringLiteral("En tidligere henting ble avbrutt før pennen meldte at overføringen var "
                   "fullført.") +
    kNewLine +
    QStringLiteral("Filen %1 er lagt til side som \"%2\"; pennen inneholder fortsatt sine data, "
                   "og de hentes nå på nytt.");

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

// Reads the whole file; why it could not, or empty.
QString readWhole(const QString& path, QByteArray& content) {
    QFile file(path);
    if (file.open(QIODevice::ReadOnly))
        content = file.readAll();
    if (!file.isOpen() || file.error() != QFileDevice::NoError)
        return QStringLiteral("Filen %1 kunne ikke leses: %2").arg(path, file.errorString());
    return {};
}

bool holds(const QString& path, const QByteArray& content) {
    QFile file(path);
    return file.size() == content.size() && file.open(QIODevice::ReadOnly) &&
           file.readAll() == content && file.error() == QFileDevice::NoError;
}

// Writes the copy and proves it; why it does not count, or empty. A copy that does not count
// is removed again.
QString writeProvenCopy(StableStorage& storage, const QString& copyPath,
                        const QByteArray& content) {
    QSaveFile copy(copyPath);
    // Unbuffered, so that a write on a full disk reports its failure; a buffered QSaveFile
    // loses the failure of its last flush and commits an empty file.
    if (!copy.open(QIODevice::WriteOnly | QIODevice::Unbuffered) ||
        copy.write(content) != content.size() || !copy.commit()) {
        const QString error = copy.errorString();
        copy.cancelWriting();
        return QStringLiteral("Kopien %1 kunne ikke skrives: %2").arg(copyPath, error);
    }
    const ReadBack back = storage.flushAndReadBack(copyPath);
    QString error = back.error;
    if (error.isEmpty() && back.bytes != content)
        error = QStringLiteral("Kopien %1 holder ikke det samme som filen %2.")
                    .arg(copyPath, PenLink::kDataFileName);
    if (!error.isEmpty())
        QFile::remove(copyPath);
    return error;
}

// Copies the leftover under `name` in `folder`, or the next free name. A file of one of these
// names that holds the leftover already is the copy of an earlier fetch that stopped before
// PLDATA.OPL went: it serves again, so that the downstream program never gets the data twice.
// Why no copy counts, or empty.
QString keepCopy(StableStorage& storage, const QString& folder, const QString& name,
                 Leftover& leftover) {
    for (int attempt = 1;; ++attempt) {
        leftover.copyPath = folder + nameForAttempt(name, attempt);
        if (!QFileInfo::exists(leftover.copyPath))
            return writeProvenCopy(storage, leftover.copyPath, leftover.content);
        if (holds(leftover.copyPath, leftover.content))
            return {};
    }
}

} // namespace

LeftoverOutcome takeLeftover(Services& services, const FetchState& fetch) {
    const QString folder = fetch.DataMappe;
    const QString path = findFileCaseBlind(folder, PenLink::kDataFileName);
    if (path.isEmpty())
        return {};
    const FetchRecord record = readFetchRecord(folder);
    Dialogs& dialogs = services.dialogs;
    // A leftover whose receive was never proven is set aside; the fetch stops when it cannot be.
    if (record.stage == FetchRecord::Stage::Receiving && QFileInfo(path).size() > 0) {
        const RenameOutcome aside =
            renameWithoutReplacing(path, folder, setAsideFileName(QFileInfo(path).lastModified()));
        if (!aside.renamed) {
            dialogs.message(kNotSetAside.arg(PenLink::kDataFileName, aside.error),
                            Dialogs::Icon::Error);
            return {std::nullopt, true};
        }
        flushFolder(folder); // at worst the next fetch sets it aside once more
        dialogs.message(kSetAside.arg(PenLink::kDataFileName, aside.finalName));
        return {};
    }

    Leftover leftover;
    leftover.path = path;
    leftover.logSize = record.logSize;
    QString error = readWhole(path, leftover.content);
    if (error.isEmpty() && !leftover.content.isEmpty())
        error = keepCopy(
            *services.storage, folder,
            finalDataFileName(QFileInfo(path).lastModified(), penIdOf(leftover.content)), leftover);
    if (!error.isEmpty()) {
        error = ledByFullFolder(folderIsFull(folder), error);
        services.dialogs.message(kNotKept.arg(PenLink::kDataFileName, error), Dialogs::Icon::Error);
        return {std::nullopt, true};
    }
    return {std::move(leftover), false};
}

QString clearLeftover(Services& services, const FetchState& fetch, Leftover& leftover) {
    if (!leftover.copyPath.isEmpty())
        leftover.logError = logSavedFile(fetch.DataMappe, leftover.content,
                                         services.clock.localNow(), leftover.logSize);
    QFile file(leftover.path);
    if (!file.remove() && file.exists())
        return QStringLiteral("Filen %1 kunne ikke fjernes: %2")
            .arg(leftover.path, file.errorString());
    flushFolder(fetch.DataMappe);
    return {};
}

void reportLeftover(Services& services, const FetchState& fetch, const Leftover& leftover) {
    if (leftover.copyPath.isEmpty())
        return;
    Dialogs& dialogs = services.dialogs;
    if (!leftover.logError.isEmpty())
        dialogs.message(
            QStringLiteral("Loggfilen %1 kunne ikke skrives:").arg(fetch.DataMappe + kLogFileName) +
                kNewLine + leftover.logError + kNewLine +
                QStringLiteral("Dataene fra den avbrutte hentingen er ikke ført i "
                               "loggen."),
            Dialogs::Icon::Error);
    dialogs.message(QStringLiteral("En tidligere henting ble avbrutt før filen %1 fikk sitt navn.")
                        .arg(PenLink::kDataFileName) +
                    kNewLine +
                    QStringLiteral("Dataene fra den er lagret som \"%1\".")
                        .arg(QFileInfo(leftover.copyPath).fileName()));
}

} // namespace velkar
