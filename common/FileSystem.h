#pragma once

// What the program asks of the file system beyond what Qt offers, with an implementation per
// platform (FileSystemPosix.cpp, FileSystemWindows.cpp): a rename that never replaces, making
// a file's bytes and its name lasting before the pen is told to forget them, and the free
// space of a folder. Failures come back as the Norwegian reason (SystemReason.h).

#include <QByteArrayView>
#include <QString>

#include <optional>

namespace velkar::fs {

enum class RenameResult { Renamed, NameTaken, Failed };

// Renames `from` to `to` unless a file of that name exists; then NameTaken, and nothing is
// changed. Failed sets `reason`.
RenameResult renameWithoutReplacing(const QString& from, const QString& to, QString* reason);

// Writes the file's bytes through to the disk; empty, or the reason it failed.
QString syncFile(const QString& path);

// Writes the folder's entries (a new or renamed name in it) through to the disk, where the file
// system lets a program ask for that; empty, or the reason it failed.
QString syncFolder(const QString& folder);

// Appends `bytes` to the file at `path`, made for the user alone when missing, in one write that
// the system puts at the file's end whole, even while other processes append to it too. Whether
// it was written.
bool appendWhole(const QString& path, QByteArrayView bytes);

// The bytes the user may still write in the folder's file system; nothing when it cannot be
// told.
std::optional<qint64> freeBytes(const QString& folder);

// The file system a path lies on: its type as the system names it ("ext4", "cifs", "NTFS";
// "ukjent" when it cannot be told), and whether it is reached over the network.
struct FileSystemKind {
    QString type;
    bool network = false;
};
FileSystemKind fileSystemOf(const QString& path);

} // namespace velkar::fs
