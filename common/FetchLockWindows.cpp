#include "common/FetchLock.h"

#include "common/SystemReason.h"

#include <QDir>

#include <string>

#include <windows.h>

namespace velkar {
namespace {

// A lock file that its holder is removing (delete pending) refuses to open for a moment; that
// is tried again this often before it counts as a failure.
constexpr int kAttempts = 5;
constexpr DWORD kPauseBetweenAttemptsMs = 20;

// Every opener shares reading, writing and deleting, so the holder's delete-on-close removes
// the name when the last handle goes, whoever holds the others; the lock, not the sharing,
// keeps the second fetch out.
HANDLE openLockFile(const std::wstring& name) {
    return ::CreateFileW(name.c_str(), GENERIC_READ | GENERIC_WRITE | DELETE,
                         FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                         OPEN_ALWAYS, FILE_ATTRIBUTE_HIDDEN | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
}

// The holder before us has let go and its delete-on-close is under way: the name goes with the
// last handle, so a lock on this file locks nothing that the next opener will see.
bool beingRemoved(HANDLE file) {
    FILE_STANDARD_INFO info{};
    return ::GetFileInformationByHandleEx(file, FileStandardInfo, &info, sizeof info) &&
           info.DeletePending;
}

} // namespace

FetchLock::Outcome FetchLock::acquire(const QString& path) {
    release();
    const std::wstring name = QDir::toNativeSeparators(path).toStdWString();
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        const HANDLE file = openLockFile(name);
        if (file == INVALID_HANDLE_VALUE) {
            const DWORD error = ::GetLastError();
            if (error == ERROR_ACCESS_DENIED && attempt + 1 < kAttempts) {
                ::Sleep(kPauseBetweenAttemptsMs);
                continue;
            }
            error_ = windowsReason(error);
            return Outcome::Failed;
        }
        OVERLAPPED whole{};
        if (!::LockFileEx(file, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, MAXDWORD,
                          MAXDWORD, &whole)) {
            const DWORD error = ::GetLastError();
            ::CloseHandle(file);
            error_ = windowsReason(error);
            return error == ERROR_LOCK_VIOLATION || error == ERROR_IO_PENDING
                       ? Outcome::HeldElsewhere
                       : Outcome::Failed;
        }
        if (beingRemoved(file)) {
            ::CloseHandle(file);
            ::Sleep(kPauseBetweenAttemptsMs);
            continue;
        }
        handle_ = reinterpret_cast<qintptr>(file);
        path_ = path;
        error_.clear();
        return Outcome::Taken;
    }
    error_ = QStringLiteral("låsefilen ble fjernet gang på gang");
    return Outcome::Failed;
}

// Closing the handle ends the lock and, the last handle gone, removes the file; a process that
// is killed has its handles closed by Windows the same way.
void FetchLock::release() {
    if (handle_ == kNoHandle)
        return;
    ::CloseHandle(reinterpret_cast<HANDLE>(handle_));
    handle_ = kNoHandle;
}

} // namespace velkar
