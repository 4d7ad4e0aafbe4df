#pragma once

#include <QByteArray>
#include <QString>

namespace velkar {

// Forces the file and the folder that holds it onto stable storage, so that the file survives a
// crash or a power cut from now on. Returns why it failed, or an empty text.
QString flushToStableStorage(const QString& filePath);

// Forces the names in `folder` (a file made, renamed or removed there) onto stable storage.
// Returns why it failed, or an empty text.
QString flushFolder(const QString& folder);

// A folder counts as full when less than this is free on its file system: a pen's file is far
// smaller, but a fetch that failed there cannot be trusted to fit.
inline constexpr qint64 kFolderFullBelowBytes = 1024 * 1024;
bool folderIsFull(const QString& folder);

// A file made safe and read back: flushed, then read whole into memory. It counts only when
// `error` is empty: the flush went well, and the reading saw exactly as many bytes as the file
// system reports for the file. `folderFull` tells whether the folder that holds it was full
// then, which most likely explains a file that failed or came short.
struct ReadBack {
    QByteArray bytes;
    QString error;
    bool folderFull = false;
};

// The disk under the data folder as a fetch relies on it before it counts a copy of the pen's
// data as safe: the file read back after its flush. The program uses this
// class as it is; a test hands in its own through the services, to see the flush made, to make
// it fail as only a failing disk can, or to make a file grow between its reading and the look
// at its size, as a pen link that is still writing would.
class StableStorage {
public:
    virtual ~StableStorage() = default;

    // The program's own.
    static StableStorage& system();

    // The file flushed with flushBeforeReading, then read whole.
    virtual ReadBack flushAndReadBack(const QString& filePath);

protected:
    virtual QString flushBeforeReading(const QString& filePath);
    // Runs between the reading and the look at the file's size; nothing here.
    virtual void afterReading(const QString& /*filePath*/) {}
};

} // namespace velkar
