#pragma once

#include <QByteArray>
#include <QString>

#include "devices/PenLink.h"

namespace velkar {

// Creates or overwrites PenLink::kReplyFileName in the process's current working folder with the
// one line "OK". Returns why it failed, or an empty text.
QString writeReplyFile();

// Forces the file and the folder that holds it onto stable storage, so that the file survives a
// crash or a power cut from now on. Returns why it failed, or an empty text.
QString flushToStableStorage(const QString& filePath);

// Forces the names in `folder` (a file made, renamed or removed there) onto stable storage.
// Returns why it failed, or an empty text.
QString flushFolder(const QString& folder);

// The flush the fetch uses before it counts a file as safe: flushToStableStorage. Tests put
// their own here to see that it is called, or to make it fail as only a failing disk can.
using FlushFunction = QString (*)(const QString& filePath);
FlushFunction& fetchFlush();

// Runs between the reading of a file read back and the look at its size; does nothing in the
// program. Tests put their own here to make the file grow at that moment, as a pen link that is
// still writing would.
using ReadBackPause = void (*)(const QString& filePath);
ReadBackPause& readBackPause();

// A file made safe and read back: flushed with fetchFlush(), then read whole into memory. It
// counts only when `error` is empty: the flush went well, and the reading saw exactly as many
// bytes as the file system reports for the file.
struct ReadBack {
    QByteArray bytes;
    QString error;
};
ReadBack flushAndReadBack(const QString& filePath);

// The data folder counts as full when less than this is free on its file system: a pen's
// file is far smaller, but a fetch that failed there cannot be trusted to fit.
inline constexpr qint64 kFullBelowBytes = 1024 * 1024;
bool folderFull(const QString& folder);
// The line that tells the user so.
QString fullFolderText();

} // namespace velkar
