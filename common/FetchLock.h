#pragma once

#include <QString>

namespace velkar {

class Dialogs;

// An exclusive lock held through a lock file for as long as the object lives: a second fetch
// or pen operation, in this program or another, cannot take it meanwhile. The kernel holds the lock
// (flock; LockFileEx on Windows), so it ends with the process that held it however that process
// ends, and a lock file left by a program that was killed never blocks the next fetch. The file is
// empty, so it can be made on a full disk, and it is removed again when the lock is given up.
// FetchLockPosix.cpp and FetchLockWindows.cpp take and give it up.
class FetchLock {
public:
    enum class Outcome { Taken, HeldElsewhere, Failed };

    FetchLock() = default;
    FetchLock(const FetchLock&) = delete;
    FetchLock& operator=(const FetchLock&) = delete;
    ~FetchLock() { release(); }

    // Tries once, without waiting.
    Outcome acquire(const QString& path);
    bool held() const { return handle_ != kNoHandle; }
    // Why the last take failed.
    QString error() const { return error_; }
    void release();

private:
    QString path_;
    QString error_;
    static constexpr qintptr kNoHandle = -1; // a file descriptor, or a Windows HANDLE
    qintptr handle_ = kNoHandle;
};

// The lock file of a fetch into the data folder `folder` (ending in the separator). A dot name,
// so that neither the downstream program, which takes the "LPO ..." files, nor a file list
// shows it.
QString dataFolderLockPath(const QString& folder);

// The lock file of the dock on COM port `port`, in the user's runtime folder
// ($XDG_RUNTIME_DIR, else the temporary folder; on Windows the user's temporary folder, the
// port itself opening for one program only). Every operation that wakes the pen holds it:
// the fetch, the OS-version query and the two transfers.
QString portLockPath(qint16 port);

// What the user reads when another copy of the program uses the dock on `port`.
QString portBusyText(qint16 port);

// Takes the lock of the dock on `port` into `lock`; false, after telling the user, when another
// copy of the program holds it. A lock file that cannot be made does not stop the operation: a
// real port opens for one program only, and the lock is there for the virtual dock's sake.
bool lockPort(FetchLock& lock, qint16 port, Dialogs& dialogs);

} // namespace velkar
