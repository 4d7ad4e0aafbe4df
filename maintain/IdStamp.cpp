#include "maintain/IdStamp.h"

#include "common/AtomicFile.h"
#include "common/ByteScan.h"
#include "common/FolderPath.h"
#include "common/LeadingNumber.h"
#include "maintain/ImageFolders.h"
#include "maintain/PlaceholderScan.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cstring>

namespace velkar {
namespace {

int hexDigit(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// The data field of a data record (S1, S2, S3) in the record's text: the characters from `begin`
// up to `end` (before the checksum), and the address of its first byte.
struct DataField {
    qsizetype begin = 0;
    qsizetype end = 0;
    quint64 address = 0;
    qsizetype bytes() const { return (end - begin) / 2; }
};

// The data field of a line that is a well-formed data record: "S1", "S2" or "S3", then only
// hexadecimal pairs, the first of which counts the pairs after it (address, data, checksum).
// Nothing for any other line.
std::optional<DataField> dataFieldOf(QByteArrayView line) {
    const qsizetype n = line.size();
    if (n < 4 || n % 2 != 0 || line[0] != 'S' || line[1] < '1' || line[1] > '3')
        return std::nullopt;
    for (qsizetype i = 2; i < n; ++i) {
        if (hexDigit(line[i]) < 0)
            return std::nullopt;
    }
    const int count = hexDigit(line[2]) * 16 + hexDigit(line[3]);
    if (count != (n - 4) / 2)
        return std::nullopt;
    const qsizetype addressChars = 2 * (line[1] - '0' + 1);
    DataField field;
    field.begin = 4 + addressChars;
    field.end = n - 2;
    if (field.begin > field.end) // too short for its address and checksum
        return std::nullopt;
    for (qsizetype i = 4; i < field.begin; ++i)
        field.address = field.address * 16 + hexDigit(line[i]);
    return field;
}

// The checksum of a record: the ones' complement of the low byte of the sum of its hexadecimal
// pairs from the third character up to the last pair before the checksum itself. It is kept
// here on purpose: the checksum is part of the stamping rule, not shared scanning code.
int recordChecksum(const QByteArray& record) {
    const qsizetype n = record.size();
    int sum = 0;
    for (qsizetype i = 3; i <= n - 2; i += 2) { // counted from 1, as in the record's layout
        const QString pair = QString::fromLatin1(record.mid(i - 1, 2));
        sum += static_cast<int>(leadingNumber(QStringLiteral("&H") + pair));
    }
    return 255 - (sum % 256);
}

// The record with `text` written over its characters from `at` on and its checksum renewed.
QByteArray rewritten(QByteArrayView record, qsizetype at, QByteArrayView text) {
    QByteArray changed = record.toByteArray();
    changed.replace(at, text.size(), text.toByteArray());
    const QByteArray checksum = QByteArray::number(recordChecksum(changed), 16).toUpper();
    return changed.left(changed.size() - 2) + checksum.rightJustified(2, '0');
}

// Where a whole placeholder begins in the data of a record, on a byte boundary; -1 for none.
qsizetype wholePlaceholderIn(QByteArrayView record, const DataField& field) {
    for (qsizetype at = field.begin; at + kIdPlaceholderLength <= field.end; at += 2) {
        if (std::memcmp(record.data() + at, kIdPlaceholderHex, kIdPlaceholderLength) == 0)
            return at;
    }
    return -1;
}

// One line of the image that the stamp changes: [start, end) is replaced by `text`, which has
// the same length.
struct StampedLine {
    qsizetype start = 0;
    qsizetype end = 0;
    QByteArray text;
};

// The lines that the stamp changes, in order: one, or two for a placeholder split across two
// records.
struct Stamp {
    StampedLine lines[2];
    int count = 0;
};

// Where the line that begins at `from` ends: its first CR or LF, or the end of the image.
qsizetype lineEndFrom(QByteArrayView image, qsizetype from) {
    qsizetype end = from;
    while (end < image.size() && !isLineEnd(image[end]))
        ++end;
    return end;
}

// Where the line after the line end at `end` begins (CR LF is one line end).
qsizetype nextLineStart(QByteArrayView image, qsizetype end) {
    if (end >= image.size())
        return image.size();
    const bool crLf = image[end] == '\r' && end + 1 < image.size() && image[end + 1] == '\n';
    return end + (crLf ? 2 : 1);
}

// The stamp that the line [start, end) takes: a whole placeholder in its data, else one that
// begins at the end of its data and goes on at the start of the next line's. Nothing when the
// placeholder does not begin in this line's data.
std::optional<Stamp> stampInLine(QByteArrayView image, qsizetype start, qsizetype end,
                                 const QByteArray& idHex) {
    const QByteArrayView line = image.sliced(start, end - start);
    const std::optional<DataField> field = dataFieldOf(line);
    if (!field)
        return std::nullopt;
    if (const qsizetype at = wholePlaceholderIn(line, *field); at >= 0) {
        Stamp stamp;
        stamp.lines[0] = {start, end, rewritten(line, at, idHex)};
        stamp.count = 1;
        return stamp;
    }
    if (end >= image.size())
        return std::nullopt;
    const qsizetype nextStart = nextLineStart(image, end);
    const qsizetype nextEnd = lineEndFrom(image, nextStart);
    const QByteArrayView next = image.sliced(nextStart, nextEnd - nextStart);
    const std::optional<DataField> nextField = dataFieldOf(next);
    if (!nextField || nextField->address != field->address + quint64(field->bytes()))
        return std::nullopt;
    const QByteArrayView placeholder(kIdPlaceholderHex, kIdPlaceholderLength);
    // The earliest beginning first: three bytes in this record, then two, then one.
    for (qsizetype head = 3; head >= 1; --head) {
        const qsizetype tail = 4 - head;
        if (field->bytes() < head || nextField->bytes() < tail)
            continue;
        const qsizetype at = field->end - 2 * head;
        if (line.sliced(at, 2 * head) != placeholder.first(2 * head) ||
            next.sliced(nextField->begin, 2 * tail) != placeholder.sliced(2 * head))
            continue;
        Stamp stamp;
        stamp.lines[0] = {start, end, rewritten(line, at, QByteArrayView(idHex).first(2 * head))};
        stamp.lines[1] = {
            nextStart, nextEnd,
            rewritten(next, nextField->begin, QByteArrayView(idHex).sliced(2 * head))};
        stamp.count = 2;
        return stamp;
    }
    return std::nullopt;
}

// Where the image takes the ID: the line of the first candidate that holds a placeholder where
// it may be stamped. Each line is checked once, in order.
std::optional<Stamp> findStamp(QByteArrayView image, const QByteArray& idHex) {
    const qsizetype size = image.size();
    for (qsizetype from = 0; from < size;) {
        const qsizetype candidate = nextPlaceholderCandidate(image, from);
        if (candidate >= size)
            break;
        if (image[candidate] == '\n' && candidate > 0 && image[candidate - 1] == '\r') {
            from = candidate + 1; // the line ended at the CR, which was the place to look
            continue;
        }
        qsizetype start = candidate;
        while (start > 0 && !isLineEnd(image[start - 1]))
            --start;
        const qsizetype end = lineEndFrom(image, candidate);
        if (std::optional<Stamp> stamp = stampInLine(image, start, end, idHex))
            return stamp;
        from = end + 1;
    }
    return std::nullopt;
}

// Whether every line ends in CR LF, the last line too (an empty image has no line to mend).
bool crLfOnly(QByteArrayView image) {
    return (image.isEmpty() || image.back() == '\n') && byteScan::crLfPairsOnly(image);
}

// Hands on the stamped copy of an image in pieces, in order: the stretches of the image that
// the copy keeps as they stand, the stamped records and the line ends that the copy adds. An
// image with CR LF line ends passes in a few pieces around the stamped records, so a large image
// is neither split into lines nor copied on the way to its file.
template <typename Sink> void stampPieces(QByteArrayView image, const Stamp& stamp, Sink&& put) {
    static constexpr QByteArrayView kLineEnd = "\r\n";
    const qsizetype size = image.size();
    if (crLfOnly(image)) {
        qsizetype kept = 0;
        for (int i = 0; i < stamp.count; ++i) {
            const StampedLine& line = stamp.lines[i];
            put(image.sliced(kept, line.start - kept));
            put(line.text);
            kept = line.end;
        }
        put(image.sliced(kept));
        return;
    }
    // Other line ends: line by line, each mended to CR LF.
    const auto stampedAt = [&](qsizetype start) -> const QByteArray* {
        for (int i = 0; i < stamp.count; ++i) {
            if (stamp.lines[i].start == start)
                return &stamp.lines[i].text;
        }
        return nullptr;
    };
    const char* const begin = image.data();
    const auto nextOf = [&](char c, qsizetype from) {
        const void* at = from < size ? std::memchr(begin + from, c, size - from) : nullptr;
        return at ? static_cast<const char*>(at) - begin : size;
    };
    qsizetype nextCr = nextOf('\r', 0);
    qsizetype nextLf = nextOf('\n', 0);
    qsizetype kept = 0;      // where the stretch that is copied as it stands begins
    qsizetype lineStart = 0; // where the current line begins
    while (lineStart < size) {
        if (nextCr < lineStart)
            nextCr = nextOf('\r', lineStart);
        if (nextLf < lineStart)
            nextLf = nextOf('\n', lineStart);
        const qsizetype end = std::min(nextCr, nextLf);
        const qsizetype next = nextLineStart(image, end);
        const bool keptEnd = next == end + 2; // CR LF already
        if (const QByteArray* stamped = stampedAt(lineStart)) {
            put(image.sliced(kept, lineStart - kept));
            put(*stamped);
            put(kLineEnd);
            kept = next;
        } else if (!keptEnd) {
            put(image.sliced(kept, end - kept));
            put(kLineEnd);
            kept = next;
        }
        lineStart = next;
    }
    put(image.sliced(kept, std::max<qsizetype>(0, size - kept)));
}

// Writes the stamped copy whole to `path`, never replacing a file already there. The copy is a
// scratch file made afresh for every transfer, so it is not forced to the disk: that would cost
// more than the whole stamping and keeps nothing worth keeping.
bool writeStampedCopy(const QString& path, QByteArrayView image, const Stamp& stamp) {
    AtomicFile copy(path);
    if (!copy.open())
        return false;
    // The copy goes to its file piece by piece, straight from the image read.
    stampPieces(image, stamp, [&](QByteArrayView piece) { copy.write(piece); });
    return copy.commit();
}

} // namespace

QByteArray penIdHex(const QString& penId) {
    return penId.toLatin1().toHex().toUpper();
}

QByteArray stampRecord(const QByteArray& record, const QByteArray& idHex) {
    const std::optional<DataField> field = dataFieldOf(record);
    const qsizetype at = field ? wholePlaceholderIn(record, *field) : -1;
    return at < 0 ? record : rewritten(record, at, idHex);
}

std::optional<QByteArray> stampImage(const QByteArray& image, const QString& penId) {
    const std::optional<Stamp> stamp = findStamp(image, penIdHex(penId));
    if (!stamp)
        return std::nullopt;
    QByteArray copy;
    copy.reserve(image.size() + image.size() / 16);
    stampPieces(image, *stamp, [&](QByteArrayView piece) { copy.append(piece); });
    return copy;
}

void removeStampedCopies(const QString& folder) {
    // Every letter case of the name is the same file to the user: none may survive.
    for (QString found = findFileCaseBlind(folder, kStampedCopyName); !found.isEmpty();
         found = findFileCaseBlind(folder, kStampedCopyName)) {
        if (!QFile::remove(found))
            return;
    }
}

StampResult SettPennId(const Services& services, const QString& imageName, const QString& penId) {
    const QString imagePath = findImage(services, imageName);
    QFile image(imagePath);
    if (imagePath.isEmpty() || !image.open(QIODevice::ReadOnly))
        return {{},
                QStringLiteral("Greide ikke lese filen: %1%2")
                    .arg(imageFolders(services).first(), imageName)};
    const QByteArray text = image.readAll();
    if (image.error() != QFileDevice::NoError)
        return {{}, QStringLiteral("Greide ikke lese filen: %1").arg(imagePath)};

    const std::optional<Stamp> stamp = findStamp(text, penIdHex(penId));
    if (!stamp)
        return {{},
                QStringLiteral("Fant ikke plassen for pennens ID i filen %1. Programmet er ikke "
                               "overført.")
                    .arg(QFileInfo(imagePath).fileName())};

    const QString folder = stampFolder(services);
    removeStampedCopies(folder);
    const QString copyPath = folder + kStampedCopyName;
    if (!writeStampedCopy(copyPath, text, *stamp))
        return {{}, QStringLiteral("Greide ikke skrive filen: %1").arg(copyPath)};
    return {copyPath, {}};
}

} // namespace velkar
