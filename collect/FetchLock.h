#pragma once

#include <QString>

namespace velkar {

// An exclusive lock held through a lock file for as long as the object lives: a second fetch,
// in this program or another, cannot take it meanwhile. The kernel holds the lock (flock), so
// it ends with the process that held it however that process ends, and a lock file left by a
// program that was killed never blocks the next fetch. The file is empty, so it can be made on
// a full disk, and it is removed again when the lock is given up.
class FetchLock {
public:
    enum class Outcome { Taken, HeldElsewhere, Failed };

    FetchLock() = default;
    FetchLock(const FetchLock&) = delete;
    FetchLock& operator=(const FetchLock&) = delete;
    ~FetchLock() { release(); }

    // Tries once, without waiting.
    Outcome take(const QString& path);
    bool held() const { return fd_ >= 0; }
    // Why the last take failed.
    QString error() const { return error_; }
    void release();

private:
    QString path_;
    QString error_;
    int fd_ = -1;
};

// The lock file of a fetch into the data folder `folder` (ending in the separator). A dot name,
// so that neither the downstream program, which takes the "LPO ..." files, nor a file list
// shows it.
QString dataFolderLockPath(const QString& folder);

// The lock file of a fetch from the dock on COM port `port`, in the user's runtime folder
// ($XDG_RUNTIME_DIR, else the temporary folder).
QString portLockPath(qint16 port);

} // namespace velkar
