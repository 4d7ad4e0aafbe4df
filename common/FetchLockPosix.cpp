#include "common/FetchLock.h"

#include "common/SystemReason.h"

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

FetchLock::Outcome FetchLock::acquire(const QString& path) {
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
            handle_ = fd;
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
    if (handle_ == kNoHandle)
        return;
    const QByteArray name = QFile::encodeName(path_);
    const bool removed = ::unlink(name.constData()) == 0; // while still locked; see acquire()
    const int error = errno;
    ::close(int(handle_));
    handle_ = kNoHandle;
    // A file system that removes no file while it is open (an SMB share through smbnetfs)
    // refuses that; once closed the file can go. Nobody can have taken it in between and lose
    // it so: there the removal fails again as long as anyone holds the file open.
    if (!removed && error == EBUSY)
        ::unlink(name.constData());
}

} // namespace velkar
