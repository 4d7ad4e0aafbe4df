#pragma once

// Writing a file whole or not at all. The bytes go to a new file beside the final name, which
// takes that name only once every byte is written: a reader, the next step or a crash never
// meets half a file under the final name, and a failure leaves nothing behind.

#include <QByteArrayView>
#include <QFile>
#include <QString>

namespace velkar {

// One file written whole: open(), write() its pieces in order, commit(). A file that was opened
// but not committed is removed when the writer goes.
//
// The file is created as every other file of the program is, with mode 0666 less the umask (a
// QTemporaryFile would be 0600, and the file keeps the mode it is created with). It is not
// forced to the disk: a caller whose file must survive a power cut flushes it itself (see
// StableStorage.h).
class AtomicFile {
public:
    explicit AtomicFile(QString path);
    ~AtomicFile();
    AtomicFile(const AtomicFile&) = delete;
    AtomicFile& operator=(const AtomicFile&) = delete;

    // Creates the new file beside the final name, under a name of its own; false when the folder
    // refuses it.
    bool open();

    // Appends a piece. After a failed write the rest is dropped; commit() then fails.
    void write(QByteArrayView piece);

    // Gives the file its final name when every piece was written, never replacing a file that
    // is already there. On any failure the new file is removed and the result is false.
    bool commit();

private:
    QString path_;
    QFile file_;
    bool unfinished_ = false; // a new file exists that has not yet taken its final name
    bool written_ = true;     // every piece so far went to the file
};

// Writes `bytes` to `path` whole or not at all, as AtomicFile does; false when nothing was
// written.
bool writeFileWhole(const QString& path, QByteArrayView bytes);

} // namespace velkar
