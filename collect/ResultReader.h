#pragma once

#include "collect/FetchState.h"
#include "collect/FetchView.h"
#include "core/Services.h"

#include <QByteArray>
#include <QDateTime>
#include <QLocale>
#include <QString>

#include <functional>
#include <optional>

namespace velkar {

// The collection log in the data folder.
inline const QString kLogFileName = QStringLiteral("OPL.log");

// Cuts the bytes of the pen's file into lines. A line ends at a carriage return or at a
// carriage return and line feed, neither of which belongs to it; a line feed on its own is part
// of the line. Text after the last line end is a line of its own. Bytes may come in pieces of
// any size.
class LineSplitter {
public:
    using LineHandler = std::function<void(QByteArrayView line)>;
    explicit LineSplitter(LineHandler onLine) : onLine_(std::move(onLine)) {}

    void feed(QByteArrayView bytes);
    // Hands on the text after the last line end, if any.
    void finish();

private:
    LineHandler onLine_;
    QByteArray pending_;
    bool afterCarriageReturn_ = false; // a line feed that follows now closes a CR LF pair
};

// What a received line is to the result reader (columns count from 1, one byte a character).
struct LineClass {
    bool idLine = false;  // "i" in column 5: columns 1 to 4 hold the pen ID
    bool leftOut = false; // the test-label code in columns 27 to 38: not listed, logged, counted
};
LineClass classifyLine(QByteArrayView line);

// The battery voltage that the line's first four characters give: with blanks around them
// ignored they must be a plain decimal number (optional sign, digits, at most one "." or ",").
std::optional<float> batteryVoltage(QByteArrayView line);

// The voltage as the panel shows it: two decimals after the locale's decimal separator.
QString voltageText(float voltage, const QLocale& locale = QLocale());

// The header line of a log entry for a call at `now`.
QByteArray logHeader(const QDateTime& now);

// The result reader: reads the received PLDATA.OPL in DataMappe into the view's list, appends a
// dated entry to OPL.log there, and fills the result panel with the pen ID, the battery voltage
// and the number of codes. A file that cannot be read or a log that cannot be written is
// reported to the user; the panel is filled in any case, so the pen ID cell never holds an
// earlier ID. Returns the pen ID the panel shows.
QString Visdata(Services& services, FetchView& view, const FetchState& fetch);

// Whether the reader writes the log entry of a received file: not for one that is not handed
// on, whose records the pen still holds and gives again.
enum class LogEntry { Write, Skip };

struct ReadResult {
    FetchResults results; // what the panel shows
    bool logged = true;   // the entry is written whole (or none was asked for)
};

// The same on the received file's bytes as the fetch has read them back: the list, the panel
// and the log hold exactly these bytes, not what the file may hold by the time of a new
// reading.
ReadResult Visdata(Services& services, FetchView& view, const FetchState& fetch,
                   const QByteArray& content, LogEntry entry = LogEntry::Write);

// What an OPL.log entry holds of a received file after its header: every counted line, each
// ended by CR LF.
QByteArray loggedLines(const QByteArray& content);

// For a received file that was saved without the reader: makes OPL.log in `folder` hold an
// entry of its counted lines, each once, by appending what is missing; nothing in the log is
// ever changed. `entryStart` is where the entry of the fetch that received the file begins, when
// that fetch recorded it (else -1): what lies from there, an entry cut short when the fetch was
// killed while it appended, is completed. Without it the log's last entry counts when it holds
// these lines or the first of them. A new entry is stamped `now`. Returns why the log could not
// be read or written, or empty.
QString logSavedFile(const QString& folder, const QByteArray& content, const QDateTime& now,
                     qint64 entryStart = -1);

} // namespace velkar
