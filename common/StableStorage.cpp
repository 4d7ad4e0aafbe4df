#include "common/StableStorage.h"

#include "common/FileSystem.h"

#include <QFile>
#include <QFileInfo>

#include <optional>

namespace velkar {

QString flushToStableStorage(const QString& filePath) {
    if (QString error = fs::syncFile(filePath); !error.isEmpty())
        return error;
    return flushFolder(QFileInfo(filePath).absolutePath());
}

QString flushFolder(const QString& folder) {
    return fs::syncFolder(folder);
}

bool folderIsFull(const QString& folder) {
    const std::optional<qint64> free = fs::freeBytes(folder);
    return free && *free < kFolderFullBelowBytes;
}

StableStorage& StableStorage::system() {
    static StableStorage storage;
    return storage;
}

QString StableStorage::flushBeforeReading(const QString& filePath) {
    return flushToStableStorage(filePath);
}

ReadBack StableStorage::flushAndReadBack(const QString& filePath) {
    ReadBack back;
    if (QString error = flushBeforeReading(filePath); !error.isEmpty())
        back.error =
            QStringLiteral("Filen %1 kunne ikke lagres sikkert på disk: %2").arg(filePath, error);
    // Read even when the flush failed: what came is still shown and kept.
    QFile file(filePath);
    if (!file.open(QIODevice::ReadOnly)) {
        if (back.error.isEmpty())
            back.error =
                QStringLiteral("Filen %1 kunne ikke leses: %2").arg(filePath, file.errorString());
        return back;
    }
    back.bytes = file.readAll();
    back.folderFull = folderIsFull(QFileInfo(filePath).absolutePath());
    afterReading(filePath);
    // What the file system reports for the open file now: a file that grew since it was read
    // does not count.
    const qint64 size = file.size();
    if (!back.error.isEmpty())
        return back;
    if (file.error() != QFileDevice::NoError)
        back.error =
            QStringLiteral("Filen %1 kunne ikke leses: %2").arg(filePath, file.errorString());
    else if (back.bytes.size() != size)
        back.error = QStringLiteral("Filen %1 kunne ikke leses tilbake helt (%2 av %3 byte).")
                         .arg(filePath)
                         .arg(back.bytes.size())
                         .arg(size);
    return back;
}

} // namespace velkar
