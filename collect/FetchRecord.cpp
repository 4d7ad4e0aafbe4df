#include "collect/FetchRecord.h"

#include "collect/CollectionLog.h"
#include "common/FolderPath.h"
#include "common/StableStorage.h"
#include "devices/PenLink.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

namespace velkar {
namespace {

const QByteArray kReceiving = "receiving";
const QByteArray kProven = "proven";
const QByteArray kLogSize = "log-size ";
// What the user is told when the record cannot be written: its path and the reason.
const QString kNotRecorded = QStringLiteral("Hentingen kunne ikke merkes i datamappen (%1): %2");

// Writes "receiving" into the record at `path` and flushes it; why it could not, or empty.
QString writeReceiving(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Unbuffered))
        return file.errorString();
    file.write(kReceiving + '\n'); // on a full disk the empty record says the same
    file.close();
    return flushToStableStorage(path);
}

} // namespace

QString fetchRecordPath(const QString& folder) {
    return folder + QStringLiteral(".velkar-henting.state");
}

FetchRecord readFetchRecord(const QString& folder) {
    QFile file(fetchRecordPath(folder));
    if (!file.exists())
        return {};
    FetchRecord record{FetchRecord::Stage::Receiving};
    if (!file.open(QIODevice::ReadOnly))
        return record;
    const QList<QByteArray> lines = file.read(256).split('\n');
    if (lines.size() < 3 || lines[0] != kProven || !lines[1].startsWith(kLogSize))
        return record;
    bool number = false;
    const qint64 logSize = lines[1].mid(kLogSize.size()).toLongLong(&number);
    record.stage = FetchRecord::Stage::Proven;
    record.logSize = number && logSize >= 0 ? logSize : -1;
    return record;
}

namespace {

// The record in `folder` made to say "receiving".
QString recordReceiving(const QString& folder) {
    const QString path = fetchRecordPath(folder);
    const QString error = writeReceiving(path);
    return error.isEmpty() ? QString() : kNotRecorded.arg(path, error);
}

// The record in `folder` made to say "proven", as FetchRecordKeeper::proven tells.
QString recordProven(const QString& folder) {
    const qint64 logSize = QFileInfo(folder + kLogFileName).size();
    const QString path = fetchRecordPath(folder);
    const QByteArray content = kProven + '\n' + kLogSize + QByteArray::number(logSize) + '\n';
    QSaveFile file(path); // whole or not at all
    QString error;
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered) ||
        file.write(content) != content.size() || !file.commit())
        error = file.errorString();
    else
        error = flushToStableStorage(path);
    if (error.isEmpty())
        return {};
    file.cancelWriting();
    if (QFile::remove(path) || !QFile::exists(path)) {
        error = flushFolder(folder);
        if (error.isEmpty())
            return {};
    }
    // The file is kept back then: its record reads "receiving" again, where it can.
    writeReceiving(path);
    return kNotRecorded.arg(path, error);
}

void removeUnlessFileLeft(const QString& folder) {
    const QString left = findFileCaseBlind(folder, PenLink::kDataFileName);
    if (left.isEmpty() || QFileInfo(left).size() == 0)
        QFile::remove(fetchRecordPath(folder));
}

} // namespace

FetchRecordKeeper::FetchRecordKeeper(const FetchState& fetch)
    : fetch_(fetch), firstFolder_(fetch.DataMappe) {}

FetchRecordKeeper::~FetchRecordKeeper() {
    removeUnlessFileLeft(firstFolder_);
    if (fetch_.DataMappe != firstFolder_)
        removeUnlessFileLeft(fetch_.DataMappe);
}

QString FetchRecordKeeper::receiving() {
    return recordReceiving(fetch_.DataMappe);
}

QString FetchRecordKeeper::proven() {
    return recordProven(fetch_.DataMappe);
}

} // namespace velkar
