#include "common/FileSystem.h"

#include "common/SystemReason.h"

#include <QFile>
#include <QFileInfo>
#include <QStorageInfo>
#include <QStringList>

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace velkar::fs {
namespace {

// The file system (or the kernel) does not offer the no-replace rename.
bool noReplaceRenameMissing(int error) {
    return error == EINVAL || error == ENOSYS || error == ENOTSUP || error == EOPNOTSUPP;
}

// The file system does not offer hard links.
bool hardLinksMissing(int error) {
    return error == EPERM || error == ENOTSUP || error == EOPNOTSUPP || error == ENOSYS;
}

RenameResult failed(int error, QString* reason) {
    *reason = systemReason(error);
    return RenameResult::Failed;
}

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

// The kernel's no-replace rename where the file system has it, a hard link and an unlink where
// it has not, and a look-then-rename as the last resort on file systems without hard links.
RenameResult renameWithoutReplacing(const QString& fromPath, const QString& toPath,
                                    QString* reason) {
    const QByteArray from = QFile::encodeName(fromPath);
    const QByteArray to = QFile::encodeName(toPath);
    if (::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_NOREPLACE) == 0)
        return RenameResult::Renamed;
    int error = errno;
    if (error == EEXIST)
        return RenameResult::NameTaken;
    if (!noReplaceRenameMissing(error))
        return failed(error, reason);

    if (::link(from.constData(), to.constData()) == 0) {
        ::unlink(from.constData()); // both names hold the data until this succeeds
        return RenameResult::Renamed;
    }
    error = errno;
    if (error == EEXIST)
        return RenameResult::NameTaken;
    if (!hardLinksMissing(error))
        return failed(error, reason);

    struct stat existing;
    if (::lstat(to.constData(), &existing) == 0)
        return RenameResult::NameTaken;
    if (::rename(from.constData(), to.constData()) == 0)
        return RenameResult::Renamed;
    return failed(errno, reason);
}

QString syncFile(const QString& path) {
    return syncPath(path, false);
}

QString syncFolder(const QString& folder) {
    return syncPath(folder, true);
}

std::optional<qint64> freeBytes(const QString& folder) {
    struct statvfs info;
    if (::statvfs(QFile::encodeName(folder.isEmpty() ? QStringLiteral(".") : folder).constData(),
                  &info) != 0)
        return std::nullopt;
    return static_cast<qint64>(info.f_bavail) * static_cast<qint64>(info.f_frsize);
}

bool appendWhole(const QString& path, QByteArrayView bytes) {
    const int fd = ::open(QFile::encodeName(path).constData(),
                          O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    const ssize_t written = ::write(fd, bytes.data(), size_t(bytes.size()));
    ::close(fd);
    return written == bytes.size();
}

FileSystemKind fileSystemOf(const QString& path) {
    // The types Linux gives the file systems that reach a folder over the network.
    static const QStringList kNetwork = {QStringLiteral("cifs"),
                                         QStringLiteral("smb3"),
                                         QStringLiteral("smbfs"),
                                         QStringLiteral("nfs"),
                                         QStringLiteral("nfs4"),
                                         QStringLiteral("9p"),
                                         QStringLiteral("afs"),
                                         QStringLiteral("davfs"),
                                         QStringLiteral("fuse.sshfs"),
                                         QStringLiteral("fuse.smbnetfs"),
                                         QStringLiteral("fuse.gvfsd-fuse")};
    QString type = QString::fromUtf8(QStorageInfo(QFileInfo(path).absolutePath()).fileSystemType());
    if (type.isEmpty())
        type = QStringLiteral("ukjent");
    return {type, kNetwork.contains(type)};
}

} // namespace velkar::fs
