#pragma once

#include <QDateTime>
#include <QFile>
#include <QString>

#include <memory>

namespace velkar {

// A lock on a data folder that the file server enforces, so that it holds between workstations
// that reach one shared folder through their own network clients: a lock file made with
// exclusive create (O_CREAT|O_EXCL; CREATE_NEW on Windows), which the server lets only one
// client make. A kernel lock (FetchLock) stays in each client's kernel and keeps out only the
// fetches of the same workstation.
//
// The file names its holder: host name, process id, when that process started, and a token of
// its own. A thread rewrites it while the lock is held, which keeps its modification time
// fresh; it is removed when the lock is given up. A process that is killed, or a PC that dies,
// leaves it behind: a lock file of a process that no longer runs on this host, or one not
// rewritten for a long time (staleAfterSeconds, far longer than any fetch waits between two
// rewrites), is taken over, and takenOver() says whose it was.
class SharedFolderLock {
public:
    enum class Outcome {
        Taken,
        HeldElsewhere, // another fetch, here or on another workstation, holds it
        Unsafe,        // the folder's file system does not refuse a second exclusive create
        Failed,        // the lock file could not be made: error() says why
    };
    struct Timing {
        int refreshEveryMs = 30 * 1000;
        qint64 staleAfterSeconds = 10 * 60;
    };

    explicit SharedFolderLock(Timing timing);
    SharedFolderLock() : SharedFolderLock(Timing{}) {}
    SharedFolderLock(const SharedFolderLock&) = delete;
    SharedFolderLock& operator=(const SharedFolderLock&) = delete;
    ~SharedFolderLock();

    // Tries to make the lock file `path`, taking over a stale one; never waits for a holder.
    Outcome take(const QString& path);
    bool held() const;
    // Why the last take failed, or who holds the lock (HeldElsewhere).
    QString error() const { return error_; }
    // When the last take took over a stale lock file: whose it was; else empty.
    QString takenOver() const { return takenOver_; }
    // Stops the rewriting and removes the lock file if it is still this lock's own.
    void release();

private:
    class Refresher;
    Outcome makeOwn(QFile& file);
    bool takeOverIfStale(const QString& path);

    Timing timing_;
    QString path_;
    QByteArray content_;
    QByteArray token_;
    QString error_;
    QString takenOver_;
    std::unique_ptr<Refresher> refresher_;
};

// The lock file of the data folder `folder` (ending in the separator); a dot name, beside the
// kernel lock's file.
QString sharedFolderLockPath(const QString& folder);

// The holder a lock file names, as the user reads it: "maskinen X, prosess N, låst <time>".
QString lockHolderText(const QByteArray& content, const QDateTime& lastWritten);

} // namespace velkar
