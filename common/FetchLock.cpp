#include "common/FetchLock.h"

#include "common/Dialogs.h"
#include "common/SystemReason.h"

#include <QDir>
#include <QFile>

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace velkar {
namespace {

// A lock file removed by its holder between our open and our lock is tried again this often.
constexpr int kAttempts = 5;

} // namespace

FetchLock::Outcome FetchLock::take(const QString& path) {
    release();
    const QByteArray name = QFile::encodeName(path);
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        const int fd = ::open(name.constData(), O_RDONLY | O_CREAT | O_CLOEXEC, 0666);
        if (fd < 0) {
            error_ = systemReason(errno);
            return Outcome::Failed;
        }
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
            const int error = errno;
            ::close(fd);
            error_ = systemReason(error);
            return error == EWOULDBLOCK ? Outcome::HeldElsewhere : Outcome::Failed;
        }
        // The holder before us removes the file as it lets go: a lock on a file that no longer
        // has the name locks nothing, so try again on the file that has it now.
        struct stat opened;
        struct stat named;
        if (::fstat(fd, &opened) == 0 && ::stat(name.constData(), &named) == 0 &&
            opened.st_dev == named.st_dev && opened.st_ino == named.st_ino) {
            fd_ = fd;
            path_ = path;
            error_.clear();
            return Outcome::Taken;
        }
        ::close(fd);
    }
    error_ = QStringLiteral("låsefilen ble fjernet gang på gang");
    return Outcome::Failed;
}

void FetchLock::release() {
    if (fd_ < 0)
        return;
    ::unlink(QFile::encodeName(path_).constData()); // while still locked; see take()
    ::close(fd_);
    fd_ = -1;
}

QString dataFolderLockPath(const QString& folder) {
    return folder + QStringLiteral(".velkar-henting.lock");
}

QString portLockPath(qint16 port) {
    QString folder = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (folder.isEmpty() || !QDir(folder).exists())
        folder = QDir::tempPath();
    return QDir(folder).filePath(QStringLiteral("velkar-port-%1.lock").arg(port));
}

QString portBusyText(qint16 port) {
    return QStringLiteral("En annen henting pågår på port %1.").arg(port);
}

bool lockPort(FetchLock& lock, qint16 port, Dialogs& dialogs) {
    if (lock.take(portLockPath(port)) != FetchLock::Outcome::HeldElsewhere)
        return true;
    dialogs.message(portBusyText(port));
    return false;
}

} // namespace velkar
