#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QDateTime>
#include <QFile>
#include <QString>
#include <QVector>

#include "common/GatheredWrite.h"

namespace velkar {

// The collection log in the data folder, and how its entries are written: every received file
// that is handed on gets one entry, a header with the date and time followed by its counted
// lines.
inline const QString kLogFileName = QStringLiteral("OPL.log");
inline const QByteArray kLogLineEnd = "\r\n";

// OPL.log opened for writing at its end. The file only ever grows: it is never truncated, and
// once a write has failed nothing more is written, so a half-failed entry is not followed by
// more. It is opened for writing and written from its end rather than opened for appending
// where the client allows it: smbnetfs refuses appending (EIO), and the fetch's lock on the
// data folder keeps every other writer out meanwhile.
// The entry is written in gathered writes straight from the bytes of the received file: a
// write per line would cost more than all the rest of the reading. Pieces are only noted by
// add(); their bytes must stay as they are until the next flush(). A disabled appender writes
// nothing and opens nothing.
class LogAppender {
public:
    explicit LogAppender(const QString& path, bool enabled = true);
    void add(QByteArrayView bytes) {
        if (bytes.isEmpty() || !enabled_)
            return;
        pieces_.append(bytes);
        if (pieces_.size() == kPiecesPerGatheredWrite)
            flush();
    }
    void add(const char* begin, const char* end) { add(QByteArrayView(begin, end)); }
    // Writes the pieces noted so far.
    void flush();
    // Writes what is noted and closes the file; the reason of the first failure, or empty.
    QString close();
    QString path() const { return file_.fileName(); }

private:
    bool openAtEnd();

    QFile file_;
    bool enabled_;
    QString error_;
    QVector<QByteArrayView> pieces_;
};

// The header line of a log entry for a call at `now`.
QByteArray logHeader(const QDateTime& now);

// What an OPL.log entry holds of a received file after its header: every counted line, each
// ended by CR LF.
QByteArray loggedLines(const QByteArray& content);

// For a received file that was saved without the reader: makes OPL.log in `folder` (ending in
// the separator) hold an
// entry of its counted lines, each once, by appending what is missing; nothing in the log is
// ever changed. `entryStart` is where the entry of the fetch that received the file begins, when
// that fetch recorded it (else -1): what lies from there, an entry cut short when the fetch was
// killed while it appended, is completed. Without it the log's last entry counts when it holds
// these lines or the first of them. A new entry is stamped `now`. Returns why the log could not
// be read or written, or empty.
QString logSavedFile(const QString& folder, const QByteArray& content, const QDateTime& now,
                     qint64 entryStart = -1);

} // namespace velkar
