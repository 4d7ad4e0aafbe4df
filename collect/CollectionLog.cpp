#include "collect/CollectionLog.h"

#include "collect/ResultLines.h"
#include "common/GatheredWrite.h"

#include <algorithm>
#include <optional>

namespace velkar {
namespace {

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

} // namespace

LogAppender::LogAppender(const QString& path, bool enabled) : file_(path), enabled_(enabled) {
    if (enabled_ && !openAtEnd())
        error_ = file_.errorString();
    pieces_.reserve(kPiecesPerGatheredWrite);
}

void LogAppender::flush() {
    if (error_.isEmpty())
        error_ = writeGathered(file_, pieces_);
    pieces_.clear();
}

QString LogAppender::close() {
    flush();
    if (file_.isOpen())
        file_.close();
    return error_;
}

// Opened for writing and placed at its end; where the client refuses that (gvfs gives ENOTSUP
// for an existing file opened for writing in place), opened for appending.
bool LogAppender::openAtEnd() {
    if (file_.open(QIODevice::ReadWrite | QIODevice::Unbuffered)) {
        if (file_.seek(file_.size()))
            return true;
        file_.close();
    }
    return file_.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Unbuffered);
}

QByteArray logHeader(const QDateTime& now) {
    return now.toString(QStringLiteral("dd.MM.yyyy HH:mm:ss")).toLatin1() + "  " +
           QByteArray(26, '-');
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
    const QString path = folder + kLogFileName;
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

} // namespace velkar
