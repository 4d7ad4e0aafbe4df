#include "collect/ReplyFile.h"

#include "common/SystemReason.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <fcntl.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace velkar {
namespace {

// fsync of an opened path; `isFolder` allows file systems that cannot sync a folder.
QString syncPath(const QString& path, bool isFolder) {
    const int fd = ::open(QFile::encodeName(path).constData(),
                          (isFolder ? O_RDONLY | O_DIRECTORY : O_RDONLY) | O_CLOEXEC);
    if (fd < 0)
        return systemReason(errno);
    QString error;
    if (::fsync(fd) != 0 && !(isFolder && (errno == EINVAL || errno == EROFS)))
        error = systemReason(errno);
    ::close(fd);
    return error;
}

} // namespace

QString writeReplyFile() {
    // A bare name: the file lands in the current working folder, wherever that is.
    QFile reply(PenLink::kReplyFileName);
    if (!reply.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return reply.errorString();
    const QByteArray content = "OK\r\n";
    if (reply.write(content) != content.size() || !reply.flush())
        return reply.errorString();
    reply.close();
    return {};
}

QString flushToStableStorage(const QString& filePath) {
    if (QString error = syncPath(filePath, false); !error.isEmpty())
        return error;
    return flushFolder(QFileInfo(filePath).absolutePath());
}

QString flushFolder(const QString& folder) {
    return syncPath(folder, true);
}

FlushFunction& fetchFlush() {
    static FlushFunction flush = &flushToStableStorage;
    return flush;
}

ReadBack flushAndReadBack(const QString& filePath) {
    ReadBack back;
    if (QString error = fetchFlush()(filePath); !error.isEmpty())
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
    const qint64 size = file.size(); // what the file system reports for the open file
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

bool folderFull(const QString& folder) {
    struct statvfs info;
    if (::statvfs(QFile::encodeName(folder.isEmpty() ? QStringLiteral(".") : folder).constData(),
                  &info) != 0)
        return false;
    return static_cast<qint64>(info.f_bavail) * static_cast<qint64>(info.f_frsize) <
           kFullBelowBytes;
}

QString fullFolderText() {
    return QStringLiteral("Datamappen er full.");
}

} // namespace velkar
