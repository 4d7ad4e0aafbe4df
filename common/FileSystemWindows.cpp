#include "common/FileSystem.h"

#include "common/SystemReason.h"

#include <QDir>
#include <QFileInfo>
#include <QStorageInfo>

#include <string>

#include <windows.h>

namespace velkar::fs {
namespace {

std::wstring nativePath(const QString& path) {
    return QDir::toNativeSeparators(path).toStdWString();
}

} // namespace

// MoveFileEx without MOVEFILE_REPLACE_EXISTING fails on an existing name in the same step as
// the rename; the write-through flag returns only when the new name is on the disk.
RenameResult renameWithoutReplacing(const QString& from, const QString& to, QString* reason) {
    if (::MoveFileExW(nativePath(from).c_str(), nativePath(to).c_str(), MOVEFILE_WRITE_THROUGH))
        return RenameResult::Renamed;
    const DWORD error = ::GetLastError();
    if (error == ERROR_ALREADY_EXISTS || error == ERROR_FILE_EXISTS)
        return RenameResult::NameTaken;
    *reason = windowsReason(error);
    return RenameResult::Failed;
}

// FlushFileBuffers needs a handle open for writing; sharing everything keeps the flush from
// failing on a file that the program itself still has open.
QString syncFile(const QString& path) {
    const HANDLE file = ::CreateFileW(nativePath(path).c_str(), GENERIC_WRITE,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                      nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return windowsReason(::GetLastError());
    QString error;
    if (!::FlushFileBuffers(file))
        error = windowsReason(::GetLastError());
    ::CloseHandle(file);
    return error;
}

// NTFS writes a folder's entries through its own journal, and Windows offers a program no flush
// of a folder: a renamed file's name is made lasting by MOVEFILE_WRITE_THROUGH instead.
QString syncFolder(const QString&) {
    return {};
}

std::optional<qint64> freeBytes(const QString& folder) {
    ULARGE_INTEGER available;
    const QString where = folder.isEmpty() ? QStringLiteral(".") : folder;
    if (!::GetDiskFreeSpaceExW(nativePath(where).c_str(), &available, nullptr, nullptr))
        return std::nullopt;
    return static_cast<qint64>(available.QuadPart);
}

bool appendWhole(const QString& path, QByteArrayView bytes) {
    // FILE_APPEND_DATA alone: every write goes to the end of the file as a whole.
    const HANDLE file =
        ::CreateFileW(reinterpret_cast<const wchar_t*>(QDir::toNativeSeparators(path).utf16()),
                      FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                      nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    DWORD written = 0;
    const bool ok = ::WriteFile(file, bytes.data(), DWORD(bytes.size()), &written, nullptr) &&
                    written == DWORD(bytes.size());
    ::CloseHandle(file);
    return ok;
}

FileSystemKind fileSystemOf(const QString& path) {
    // A share (\\server\share) or a drive letter mapped to one.
    const QStorageInfo storage(QFileInfo(path).absolutePath());
    const QString root = QDir::toNativeSeparators(storage.rootPath());
    const bool network = ::GetDriveTypeW(reinterpret_cast<const wchar_t*>(
                             (root.endsWith(u'\\') ? root : root + u'\\').utf16())) == DRIVE_REMOTE;
    const QString type = QString::fromUtf8(storage.fileSystemType());
    return {type.isEmpty() ? QStringLiteral("ukjent") : type, network};
}

} // namespace velkar::fs
