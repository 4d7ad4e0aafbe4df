#include "collect/ResultReader.h"

#include "common/ByteScan.h"
#include "common/Cp1252.h"
#include "common/FolderPath.h"
#include "common/GatheredWrite.h"
#include "devices/PenLink.h"

#include <QFile>
#include <QVector>

#include <algorithm>
#include <cstring>
#include <optional>
#include <vector>

#ifdef Q_OS_UNIX
#include <sys/mman.h>
#endif

namespace velkar {
namespace {

const QByteArray kLogLineEnd = "\r\n";
const QByteArray kLeftOutCode = PenLink::kTestLabelCode.toLatin1();
const qsizetype kLeftOutCodeLength = kLeftOutCode.size();
constexpr qsizetype kLeftOutColumn = 27; // counted from 1
constexpr qsizetype kIdMarkColumn = 5;
constexpr qsizetype kIdLength = 4;
// The received file is read whole when it is not larger than this, else in blocks of this size.
constexpr qint64 kMaxBlockBytes = 512 * 1024 * 1024;
constexpr qint64 kMinBlockBytes = 64 * 1024;
// A block is read and taken in steps of this size.
constexpr qsizetype kReadStepBytes = 512 * 1024;
// Room for the list's rows is reserved for one line every this many bytes of the file; pen
// lines are about 40 bytes, and room that is not used costs only address space.
constexpr qsizetype kBytesPerRowReserved = 16;

bool isBlank(char c) {
    return c == ' ';
}

// Whether a line is an ID line or a left-out line. The reader asks this of every line of large
// files, so it is kept to a few instructions.
inline bool isIdLine(const char* line, qsizetype length) {
    return length >= kIdMarkColumn && line[kIdMarkColumn - 1] == 'i';
}
inline bool isLeftOut(const char* line, qsizetype length) {
    return length >= kLeftOutColumn - 1 + kLeftOutCodeLength &&
           std::memcmp(line + kLeftOutColumn - 1, kLeftOutCode.constData(), kLeftOutCodeLength) ==
               0;
}

// Asks the kernel to back a large, not yet used block of memory with huge pages. Reading a
// large file into fresh memory otherwise touches ten thousand small pages, and on a virtual
// machine each first touch of a page is a costly trap: measured, that made up most of the
// reading time. Only the whole huge pages inside the block are advised; elsewhere, or where
// the kernel has no huge pages, nothing changes.
void adviseHugePages(const void* data, qsizetype bytes) {
#ifdef MADV_HUGEPAGE
    constexpr quintptr kHugePage = 2 * 1024 * 1024;
    const auto start = reinterpret_cast<quintptr>(data);
    const quintptr first = (start + kHugePage - 1) & ~(kHugePage - 1);
    const quintptr end = (start + static_cast<quintptr>(bytes)) & ~(kHugePage - 1);
    if (end > first)
        madvise(reinterpret_cast<void*>(first), end - first, MADV_HUGEPAGE);
#else
    Q_UNUSED(data);
    Q_UNUSED(bytes);
#endif
}

// What one call of the reader finds.
using Findings = FetchResults;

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
    explicit LogAppender(const QString& path, bool enabled = true)
        : file_(path), enabled_(enabled) {
        if (enabled_ && !openAtEnd())
            error_ = file_.errorString();
        pieces_.reserve(kPiecesPerGatheredWrite);
    }
    void add(QByteArrayView bytes) {
        if (bytes.isEmpty() || !enabled_)
            return;
        pieces_.append(bytes);
        if (pieces_.size() == kPiecesPerGatheredWrite)
            flush();
    }
    void add(const char* begin, const char* end) { add(QByteArrayView(begin, end)); }
    // Writes the pieces noted so far.
    void flush() {
        if (error_.isEmpty())
            error_ = writeGathered(file_, pieces_);
        pieces_.clear();
    }
    // Writes what is noted and closes the file; the reason of the first failure, or empty.
    QString close() {
        flush();
        if (file_.isOpen())
            file_.close();
        return error_;
    }
    QString path() const { return file_.fileName(); }

private:
    // Opened for writing and placed at its end; where the client refuses that (gvfs gives
    // ENOTSUP for an existing file opened for writing in place), opened for appending.
    bool openAtEnd() {
        if (file_.open(QIODevice::ReadWrite | QIODevice::Unbuffered)) {
            if (file_.seek(file_.size()))
                return true;
            file_.close();
        }
        return file_.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Unbuffered);
    }

    QFile file_;
    bool enabled_;
    QString error_;
    QVector<QByteArrayView> pieces_;
};

// A block of fresh memory for `bytes` bytes of the file.
QByteArray freshBuffer(qsizetype bytes) {
    QByteArray buffer(bytes, Qt::Uninitialized);
    adviseHugePages(buffer.constData(), buffer.size());
    return buffer;
}

std::vector<qsizetype> freshRows(qsizetype fileBytes) {
    std::vector<qsizetype> rows;
    rows.reserve(fileBytes / kBytesPerRowReserved + 1);
    adviseHugePages(rows.data(), rows.capacity() * qsizetype(sizeof(qsizetype)));
    return rows;
}

// The first four characters of the line that begins at `begin` (fewer when it is shorter).
QByteArrayView lineHead(const char* begin, const char* end) {
    QByteArrayView head(begin, std::min<qsizetype>(kIdLength, end - begin));
    if (const qsizetype cr = head.indexOf('\r'); cr >= 0)
        head.truncate(cr);
    return head;
}

// Goes through the whole lines of `block` from `from` on: notes the pen ID, logs the counted
// lines and notes where each of them begins. A line lies wholly in the block when its line end
// does and, for a carriage return at the very end, the line feed that may follow it does too;
// at the end of the file the text after the last line end is a line of its own. Returns where
// the whole lines end.
qsizetype takeLines(QByteArrayView block, qsizetype from, bool endOfFile, Findings& found,
                    LogAppender& log, std::vector<qsizetype>& rows) {
    const char* const begin = block.data();
    const char* const end = begin + block.size();
    const char* at = begin + from;
    const char* unlogged = at; // counted lines with CR LF ends, not yet handed to the log
    const char* lastIdLine = nullptr;
    byteScan::ByteFinder carriageReturns(at, end, '\r');
    while (at < end) {
        const char* lineEnd = carriageReturns.next(at);
        if (!endOfFile && (!lineEnd || lineEnd + 1 == end))
            break; // the next block carries this line
        if (!lineEnd)
            lineEnd = end;
        const char* next = lineEnd == end ? end : lineEnd + 1;
        const bool crLf = next < end && *next == '\n';
        if (crLf)
            ++next;

        if (isIdLine(at, lineEnd - at))
            lastIdLine = at;
        if (isLeftOut(at, lineEnd - at)) {
            log.add(unlogged, at);
            unlogged = next;
        } else {
            rows.push_back(at - begin);
            if (!crLf) { // a lone CR, or none at the end of the file: the log gets CR LF
                log.add(unlogged, lineEnd);
                log.add(kLogLineEnd);
                unlogged = next;
            }
        }
        at = next;
    }
    log.add(unlogged, at);
    if (lastIdLine)
        found.penId = fromCp1252(QByteArrayView(lastIdLine, kIdLength));
    return at - begin;
}

// The voltage of the last of these rows whose first four characters form a number.
std::optional<float> lastVoltage(QByteArrayView block, const std::vector<qsizetype>& rows) {
    for (auto row = rows.rbegin(); row != rows.rend(); ++row) {
        const QByteArrayView head = lineHead(block.data() + *row, block.data() + block.size());
        if (const std::optional<float> voltage = batteryVoltage(head))
            return voltage;
    }
    return std::nullopt;
}

// Reads up to `bytes` bytes into `into`; how many it read, or -1 when reading failed.
qint64 readUpTo(QFile& data, char* into, qint64 bytes) {
    qint64 got = 0;
    while (got < bytes) {
        const qint64 read = data.read(into + got, bytes - got);
        if (read < 0)
            return got > 0 ? got : -1;
        if (read == 0)
            break;
        got += read;
    }
    return got;
}

// Reads the file into the findings, the log and the list: into one block when it is not very
// large, else into large blocks, a line cut by the end of a block going on in the next one. A
// block is read and taken in steps, so that its bytes are still in the processor's cache when
// they are looked at and logged. Returns the reason of a read failure, or empty.
QString readLines(QFile& data, Findings& found, LogAppender& log, FetchView& list) {
    QByteArray carried; // the start of a line that the previous block cut
    for (;;) {
        const qint64 want =
            std::clamp<qint64>(data.size() - data.pos(), kMinBlockBytes, kMaxBlockBytes);
        QByteArray block = freshBuffer(carried.size() + want);
        std::memcpy(block.data(), carried.constData(), carried.size());
        qsizetype filled = carried.size();
        qsizetype taken = 0;
        std::vector<qsizetype> rows = freshRows(block.size());
        bool failed = false;
        bool endOfFile = false;
        while (!failed && !endOfFile && filled < block.size()) {
            const qint64 got = readUpTo(data, block.data() + filled,
                                        std::min(kReadStepBytes, block.size() - filled));
            failed = got < 0 || data.error() != QFileDevice::NoError;
            filled += std::max<qint64>(got, 0);
            endOfFile = !failed && (got == 0 || data.pos() >= data.size());
            taken = takeLines(QByteArrayView(block.constData(), filled), taken, endOfFile, found,
                              log, rows);
            log.flush(); // the log's pieces lie in the block, which the list takes over
        }
        found.codes += static_cast<qint32>(rows.size());
        // Only the bytes read: a last line without a line end must not run on into the rest of
        // the block, which holds no data.
        if (const std::optional<float> voltage =
                lastVoltage(QByteArrayView(block.constData(), filled), rows))
            found.voltage = *voltage;
        carried = block.sliced(taken, filled - taken);
        block.truncate(taken);
        list.recordsReceived(std::move(block), std::move(rows));
        if (failed)
            return data.errorString();
        if (endOfFile)
            return {};
    }
}

QString cannotReadText(const QString& path, const QString& reason) {
    return QStringLiteral("Filen %1 kunne ikke leses:\r\n%2").arg(path, reason);
}

QString cannotLogText(const QString& path, const QString& reason) {
    return QStringLiteral("Loggfilen %1 kunne ikke skrives:\r\n%2\r\n"
                          "Dataene fra pennen er ikke ført fullstendig i loggen.")
        .arg(path, reason);
}

// An entry's head: the empty line and the header line, "0" standing for any digit.
constexpr QByteArrayView kEntryHeadShape =
    "\r\n00.00.0000 00:00:00  --------------------------\r\n";
constexpr qsizetype kEntryHeadBytes = kEntryHeadShape.size();

bool isEntryHead(QByteArrayView bytes) {
    if (bytes.size() != kEntryHeadBytes)
        return false;
    for (qsizetype i = 0; i < kEntryHeadBytes; ++i) {
        const char c = bytes[i];
        if (kEntryHeadShape[i] == '0' ? c < '0' || c > '9' : c != kEntryHeadShape[i])
            return false;
    }
    return true;
}

// `written` is an entry whose lines are the first of `lines`, or all of them: the lines that it
// lacks. Nothing when it is no such entry.
std::optional<QByteArray> restOfEntry(QByteArrayView written, const QByteArray& lines) {
    if (written.size() < kEntryHeadBytes || !isEntryHead(written.first(kEntryHeadBytes)))
        return std::nullopt;
    const QByteArrayView body = written.sliced(kEntryHeadBytes);
    if (!QByteArrayView(lines).startsWith(body))
        return std::nullopt;
    return lines.sliced(body.size());
}

// What ends the line that the log's last bytes `tail` leave open.
QByteArray lineEndAfter(QByteArrayView tail) {
    if (tail.isEmpty() || tail.endsWith(kLogLineEnd))
        return {};
    return tail.endsWith('\r') ? QByteArray("\n") : kLogLineEnd;
}

// What OPL.log lacks of `entry`, the entry of a saved file's counted `lines`, given the log's
// last bytes `tail`. With `fromEntryStart` the tail starts where that file's entry was begun:
// what lies there is the entry cut short, which is completed, header and all where the header
// is whole or still the same as the new one. Else the tail reaches as far back as an entry of
// these lines would, and the log's last entry in it is completed when it holds the first of
// them (an empty one holds no proof of anything). Otherwise a whole entry follows, after a line
// end that closes a line left open.
QByteArray missingFromLog(QByteArrayView tail, bool fromEntryStart, const QByteArray& entry,
                          const QByteArray& lines) {
    if (fromEntryStart) {
        if (QByteArrayView(entry).startsWith(tail))
            return entry.sliced(tail.size());
        if (std::optional<QByteArray> rest = restOfEntry(tail, lines))
            return *rest;
    } else {
        for (qsizetype at = tail.size() - kEntryHeadBytes; at >= 0; --at) {
            if (!isEntryHead(tail.sliced(at, kEntryHeadBytes)))
                continue;
            const std::optional<QByteArray> rest = restOfEntry(tail.sliced(at), lines);
            if (rest && (rest->size() < lines.size() || lines.isEmpty()))
                return *rest;
            break;
        }
    }
    return lineEndAfter(tail) + entry;
}

const Findings& showFindings(FetchView& view, const Findings& found) {
    view.resultsFound(found);
    return found;
}

} // namespace

void LineSplitter::feed(QByteArrayView bytes) {
    if (afterCarriageReturn_ && !bytes.isEmpty()) {
        afterCarriageReturn_ = false;
        if (bytes.front() == '\n')
            bytes = bytes.sliced(1);
    }
    while (!bytes.isEmpty()) {
        const auto* cr = static_cast<const char*>(std::memchr(bytes.data(), '\r', bytes.size()));
        if (!cr) {
            pending_.append(bytes);
            return;
        }
        const QByteArrayView rest = bytes.first(cr - bytes.data());
        if (pending_.isEmpty()) {
            onLine_(rest); // the whole line is in this piece: no copy
        } else {
            pending_.append(rest);
            onLine_(pending_);
            pending_.clear();
        }
        bytes = bytes.sliced(cr - bytes.data() + 1);
        if (bytes.isEmpty())
            afterCarriageReturn_ = true;
        else if (bytes.front() == '\n')
            bytes = bytes.sliced(1);
    }
}

void LineSplitter::finish() {
    if (!pending_.isEmpty())
        onLine_(pending_);
    pending_.clear();
    afterCarriageReturn_ = false;
}

LineClass classifyLine(QByteArrayView line) {
    return {isIdLine(line.data(), line.size()), isLeftOut(line.data(), line.size())};
}

std::optional<float> batteryVoltage(QByteArrayView line) {
    QByteArrayView text = line.first(std::min<qsizetype>(kIdLength, line.size()));
    while (!text.isEmpty() && isBlank(text.front()))
        text = text.sliced(1);
    while (!text.isEmpty() && isBlank(text.back()))
        text.chop(1);

    double value = 0;
    double scale = 1; // the place value of the next digit after the separator
    bool negative = false;
    bool anyDigit = false;
    bool afterSeparator = false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (i == 0 && (c == '+' || c == '-')) {
            negative = c == '-';
        } else if (c >= '0' && c <= '9') {
            anyDigit = true;
            if (afterSeparator)
                value += (c - '0') * (scale /= 10);
            else
                value = value * 10 + (c - '0');
        } else if ((c == '.' || c == ',') && !afterSeparator) {
            afterSeparator = true;
        } else {
            return std::nullopt;
        }
    }
    if (!anyDigit)
        return std::nullopt;
    return static_cast<float>(negative ? -value : value);
}

QString voltageText(float voltage, const QLocale& locale) {
    QString text = QString::number(static_cast<double>(voltage), 'f', 2);
    text.replace(u'.', locale.decimalPoint());
    return text;
}

QByteArray logHeader(const QDateTime& now) {
    return now.toString(QStringLiteral("dd.MM.yyyy HH:mm:ss")).toLatin1() + "  " +
           QByteArray(26, '-');
}

ReadResult Visdata(Services& services, FetchView& view, const FetchState& fetch,
                   const QByteArray& content, LogEntry entry) {
    view.recordsCleared();
    view.progressChanged(0);

    Findings found;
    LogAppender log(fetch.DataMappe + kLogFileName, entry == LogEntry::Write);
    const QByteArray header = logHeader(services.clock.localNow());
    log.add(kLogLineEnd);
    log.add(header);
    log.add(kLogLineEnd);
    std::vector<qsizetype> rows = freshRows(content.size());
    takeLines(content, 0, true, found, log, rows);
    found.codes = static_cast<qint32>(rows.size());
    if (const std::optional<float> voltage = lastVoltage(content, rows))
        found.voltage = *voltage;
    const QString logError = log.close();
    view.recordsReceived(content, std::move(rows));
    ReadResult result{showFindings(view, found), logError.isEmpty()};
    if (!result.logged)
        services.dialogs.message(cannotLogText(log.path(), logError), Dialogs::Icon::Error);
    return result;
}

QByteArray loggedLines(const QByteArray& content) {
    QByteArray lines;
    LineSplitter splitter([&](QByteArrayView line) {
        if (!classifyLine(line).leftOut) {
            lines += line;
            lines += kLogLineEnd;
        }
    });
    splitter.feed(content);
    splitter.finish();
    return lines;
}

QString logSavedFile(const QString& folder, const QByteArray& content, const QDateTime& now,
                     qint64 entryStart) {
    const QByteArray lines = loggedLines(content);
    const QByteArray entry = kLogLineEnd + logHeader(now) + kLogLineEnd + lines;
    const QString path = withTrailingSeparator(folder) + kLogFileName;
    QFile existing(path);
    const qint64 size = existing.exists() ? existing.size() : 0;
    const bool startKnown = entryStart >= 0 && entryStart <= size;
    // From the entry's start; else as far back as an entry of these lines would reach.
    const qint64 tailStart =
        startKnown ? entryStart : std::max<qint64>(0, size - kEntryHeadBytes - lines.size());
    QByteArray tail;
    if (size > tailStart) {
        if (!existing.open(QIODevice::ReadOnly) || !existing.seek(tailStart))
            return existing.errorString();
        tail = existing.read(size - tailStart);
        if (tail.size() != size - tailStart)
            return existing.errorString();
        existing.close();
    }
    // The appender only notes where the bytes are: they must live until it has written them.
    const QByteArray missing = missingFromLog(tail, startKnown, entry, lines);
    LogAppender log(path);
    log.add(missing);
    return log.close();
}

QString Visdata(Services& services, FetchView& view, const FetchState& fetch) {
    view.recordsCleared();
    view.progressChanged(0);

    QString dataPath = findFileCaseBlind(fetch.DataMappe, PenLink::kDataFileName);
    if (dataPath.isEmpty())
        dataPath = fetch.DataMappe + PenLink::kDataFileName;
    QFile data(dataPath);
    Findings found;
    QStringList problems;
    if (!data.open(QIODevice::ReadOnly | QIODevice::Unbuffered)) {
        // Nothing was read, so the log gets no entry: an empty one would claim a fetch of no codes.
        problems.append(cannotReadText(dataPath, data.errorString()));
    } else {
        LogAppender log(fetch.DataMappe + kLogFileName);
        const QByteArray header = logHeader(services.clock.localNow());
        log.add(kLogLineEnd);
        log.add(header);
        log.add(kLogLineEnd);
        if (const QString readError = readLines(data, found, log, view); !readError.isEmpty())
            problems.append(cannotReadText(dataPath, readError));
        data.close();
        if (const QString logError = log.close(); !logError.isEmpty())
            problems.append(cannotLogText(log.path(), logError));
    }
    const QString penId = showFindings(view, found).penId;
    for (const QString& problem : problems)
        services.dialogs.message(problem, Dialogs::Icon::Error);
    return penId;
}

} // namespace velkar
