#include "collect/ReplyFile.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace velkar {
namespace {

QString systemError(int error) {
    return QString::fromLocal8Bit(std::strerror(error));
}

// fsync of an opened path; `isFolder` allows file systems that cannot sync a folder.
QString syncPath(const QString& path, bool isFolder) {
    const int fd = ::open(QFile::encodeName(path).constData(),
                          (isFolder ? O_RDONLY | O_DIRECTORY : O_RDONLY) | O_CLOEXEC);
    if (fd < 0)
        return systemError(errno);
    QString error;
    if (::fsync(fd) != 0 && !(isFolder && (errno == EINVAL || errno == EROFS)))
        error = systemError(errno);
    ::close(fd);
    return error;
}

} // namespace

QString writeReplyFile() {
    // A bare name: the file lands in the current working folder, wherever that is.
    QFile reply(kReplyFileName);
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
    return syncPath(QFileInfo(filePath).absolutePath(), true);
}

} // namespace velkar
