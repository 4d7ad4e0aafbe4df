#include "collect/ResultReader.h"

#include "collect/CollectionLog.h"
#include "collect/ResultLines.h"
#include "common/ByteScan.h"
#include "common/Cp1252.h"

#include <algorithm>
#include <optional>
#include <vector>

#ifdef Q_OS_UNIX
#include <sys/mman.h>
#endif

namespace velkar {
namespace {

// Room for the list's rows is reserved for one line every this many bytes of the file; pen
// lines are about 40 bytes, and room that is not used costs only address space.
constexpr qsizetype kBytesPerRowReserved = 16;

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

QString cannotLogText(const QString& path, const QString& reason) {
    return QStringLiteral("Loggfilen %1 kunne ikke skrives:\r\n%2\r\n"
                          "Dataene fra pennen er ikke ført fullstendig i loggen.")
        .arg(path, reason);
}

} // namespace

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
    view.resultsFound(found);
    ReadResult result{found, logError.isEmpty()};
    if (!result.logged)
        services.dialogs.message(cannotLogText(log.path(), logError), Dialogs::Icon::Error);
    return result;
}

} // namespace velkar
