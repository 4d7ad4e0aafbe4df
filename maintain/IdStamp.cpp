#include "maintain/IdStamp.h"

#include "common/FolderPath.h"
#include "common/LeadingNumber.h"

#include <QFile>
#include <QTemporaryFile>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace velkar {
namespace {

const QString kFirstId = QStringLiteral("0001");
const QString kLastId = QStringLiteral("9999");

// The answer without the blanks before and after it (other white space stays).
QString withoutOuterBlanks(const QString& text) {
    qsizetype first = 0;
    qsizetype end = text.size();
    while (first < end && text[first] == u' ')
        ++first;
    while (end > first && text[end - 1] == u' ')
        --end;
    return text.mid(first, end - first);
}

// Hands on the stamped copy of an image in pieces, in order: the stretches of the image that
// the copy keeps as they stand, the stamped record and the line ends that the copy adds. An
// image with CR LF line ends passes in three pieces around the stamped record, so a large image
// is neither split into lines nor copied on the way to its file.
template <typename Sink>
void stampPieces(QByteArrayView image, const QByteArray& idHex, Sink&& put) {
    static constexpr QByteArrayView kLineEnd = "\r\n";
    const char* const begin = image.data();
    const qsizetype size = image.size();
    // The record that takes the ID is the line that holds the first placeholder; a line end
    // never falls inside the placeholder.
    // An empty image has no data pointer at all, and memmem must not be handed none.
    const void* found =
        size > 0 ? memmem(begin, size, kIdPlaceholderHex, sizeof kIdPlaceholderHex - 1) : nullptr;
    const qsizetype mark = found ? static_cast<const char*>(found) - begin : -1;
    qsizetype kept = 0;      // where the stretch that is copied as it stands begins
    qsizetype lineStart = 0; // where the current line begins
    const auto nextOf = [&](char c, qsizetype from) {
        const void* at = from < size ? std::memchr(begin + from, c, size - from) : nullptr;
        return at ? static_cast<const char*>(at) - begin : size;
    };
    qsizetype nextCr = nextOf('\r', 0);
    qsizetype nextLf = nextOf('\n', 0);
    // Ends the line [lineStart, end) whose line end is `endLength` bytes long (0 for the text
    // after the last line end); `keptEnd` tells whether that line end is CR LF already.
    const auto endLine = [&](qsizetype end, qsizetype endLength, bool keptEnd) {
        const qsizetype next = end + endLength;
        if (mark >= lineStart && mark < end) {
            put(image.sliced(kept, lineStart - kept));
            put(stampRecord(image.sliced(lineStart, end - lineStart).toByteArray(), idHex));
            put(kLineEnd);
            kept = next;
        } else if (!keptEnd) {
            put(image.sliced(kept, end - kept));
            put(kLineEnd);
            kept = next;
        }
        lineStart = next;
    };
    while (lineStart < size) {
        const qsizetype end = std::min(nextCr, nextLf);
        if (end == size) {
            endLine(size, 0, false);
            break;
        }
        const bool crLf = end == nextCr && end + 1 < size && begin[end + 1] == '\n';
        endLine(end, crLf ? 2 : 1, crLf);
        if (nextCr < lineStart)
            nextCr = nextOf('\r', lineStart);
        if (nextLf < lineStart)
            nextLf = nextOf('\n', lineStart);
    }
    put(image.sliced(kept, std::max<qsizetype>(0, size - kept)));
}

// The checksum of a record: the ones' complement of the low byte of the sum of its hexadecimal
// pairs from the third character up to the last pair before the checksum itself.
int recordChecksum(const QByteArray& record) {
    const qsizetype n = record.size();
    int sum = 0;
    for (qsizetype i = 3; i <= n - 2; i += 2) { // counted from 1, as in the record's layout
        const QString pair = QString::fromLatin1(record.mid(i - 1, 2));
        sum += static_cast<int>(leadingNumber(QStringLiteral("&H") + pair));
    }
    return 255 - (sum % 256);
}

// Writes the stamped copy under a temporary name beside `path` and gives it that name only when
// it is complete, never replacing a file already there; the temporary file is removed on any
// failure. The copy is a scratch file made afresh for every transfer, so it is not forced to
// the disk: that would cost more than the whole stamping and keeps nothing worth keeping.
bool writeWhole(const QString& path, QByteArrayView image, const QByteArray& idHex) {
    QTemporaryFile copy(path + QStringLiteral(".XXXXXX"));
    bool written = copy.open();
    // The copy goes to its file piece by piece, straight from the image read.
    stampPieces(image, idHex, [&](QByteArrayView piece) {
        written = written && copy.write(piece.data(), piece.size()) == piece.size();
    });
    written = written && copy.flush();
    if (!written || !copy.rename(path))
        return false;
    copy.setAutoRemove(false); // the file now is the copy under its own name
    return true;
}

} // namespace

QString penIdFromAnswer(const QString& answer) {
    if (answer.isEmpty())
        return {};
    const QString trimmed = withoutOuterBlanks(answer);
    if (trimmed.isEmpty())
        return kFirstId;
    const double value = leadingNumber(trimmed);
    if (!(value >= 1)) // also a value that is no number
        return kFirstId;
    if (value > 9999)
        return kLastId;
    const int rounded = static_cast<int>(std::floor(value + 0.5)); // halves upward
    return QStringLiteral("%1").arg(rounded, 4, 10, QLatin1Char('0'));
}

QString OppgiId(frmDataInn& window) {
    Services& services = window.services();
    const QString answer =
        services.dialogs.inputBox(QStringLiteral("Oppgi et ID nummer for pennen (1 til 9999)"),
                                  QStringLiteral("Initiering av Penn"), kFirstId);
    services.pump.processPending();
    return penIdFromAnswer(answer);
}

QByteArray penIdHex(const QString& penId) {
    return penId.toLatin1().toHex().toUpper();
}

QByteArray stampRecord(const QByteArray& record, const QByteArray& idHex) {
    QByteArray stamped = record;
    const qsizetype at = stamped.indexOf(kIdPlaceholderHex);
    if (at < 0)
        return stamped;
    stamped.replace(at, idHex.size(), idHex);
    const QByteArray checksum = QByteArray::number(recordChecksum(stamped), 16).toUpper();
    return stamped.left(stamped.size() - 2) + checksum.rightJustified(2, '0');
}

QByteArray stampImage(const QByteArray& image, const QString& penId) {
    QByteArray copy;
    copy.reserve(image.size() + image.size() / 16);
    stampPieces(image, penIdHex(penId), [&](QByteArrayView piece) { copy.append(piece); });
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

StampResult SettPennId(frmDataInn& window, const QString& imageName, const QString& penId) {
    const QString folder = window.ProgMappe;
    const QString imagePath = findFileCaseBlind(folder, imageName);
    QFile image(imagePath);
    if (imagePath.isEmpty() || !image.open(QIODevice::ReadOnly))
        return {{}, QStringLiteral("Greide ikke lese filen: %1%2").arg(folder, imageName)};
    const QByteArray text = image.readAll();
    if (image.error() != QFileDevice::NoError)
        return {{}, QStringLiteral("Greide ikke lese filen: %1").arg(imagePath)};

    removeStampedCopies(folder);
    const QString copyPath = folder + kStampedCopyName;
    if (!writeWhole(copyPath, text, penIdHex(penId)))
        return {{}, QStringLiteral("Greide ikke skrive filen: %1").arg(copyPath)};
    return {copyPath, {}};
}

} // namespace velkar
