#include "maintain/IdStamp.h"

#include "common/FolderPath.h"
#include "common/LeadingNumber.h"

#include <QFile>
#include <QTemporaryFile>

#include <algorithm>
#include <cmath>
#include <cstring>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace velkar {
namespace {

const QString kFirstId = QStringLiteral("0001");
constexpr qsizetype kPlaceholderLength = sizeof kIdPlaceholderHex - 1;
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

// What one pass over an image finds: where the first placeholder begins (-1 for none) and
// whether every line ends in CR LF, the last line too (an empty image has no line to mend).
struct ImageLayout {
    qsizetype mark = -1;
    bool crLfOnly = true;
};

// The placeholder's place from `from` on, by the library's search.
qsizetype placeholderFrom(QByteArrayView image, qsizetype from) {
    // An empty stretch has no data pointer at all, and memmem must not be handed none.
    if (image.size() - from < kPlaceholderLength)
        return -1;
    const void* found =
        memmem(image.data() + from, image.size() - from, kIdPlaceholderHex, kPlaceholderLength);
    return found ? static_cast<const char*>(found) - image.data() : -1;
}

// Byte by byte from `from` on: a byte is a line feed exactly when the byte before it is a
// carriage return. `crBefore` tells whether the byte before `from` is one.
bool crLfOnlyFrom(QByteArrayView image, qsizetype from, bool crBefore) {
    for (qsizetype i = from; i < image.size(); ++i) {
        if ((image[i] == '\n') != crBefore)
            return false;
        crBefore = image[i] == '\r';
    }
    return !crBefore;
}

// Goes through the image 16 bytes a step, comparing whole steps at once: the line feeds must lie
// exactly one byte after the carriage returns, and a place where the placeholder's first four
// bytes stand is compared in full. Stops as soon as both answers are known; the bytes too few
// for a whole step are gone through one by one.
ImageLayout layoutOf(QByteArrayView image) {
    ImageLayout layout;
    const qsizetype size = image.size();
    layout.crLfOnly = size == 0 || image.back() == '\n';
    qsizetype at = 0;
#ifdef __SSE2__
    static constexpr qsizetype kStep = 16;
    static_assert(kPlaceholderLength >= 4);
    const char* const bytes = image.data();
    const auto load = [&](qsizetype offset) {
        return _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + offset));
    };
    const auto maskOf = [](__m128i block, char c) {
        return _mm_cmpeq_epi8(block, _mm_set1_epi8(c));
    };
    unsigned crBefore = 0; // 1 when the byte before the step is a carriage return
    for (; at + kStep + 3 <= size && (layout.crLfOnly || layout.mark < 0); at += kStep) {
        const __m128i block = load(at);
        if (layout.crLfOnly) {
            const unsigned cr = unsigned(_mm_movemask_epi8(maskOf(block, '\r')));
            const unsigned lf = unsigned(_mm_movemask_epi8(maskOf(block, '\n')));
            layout.crLfOnly = lf == (((cr << 1) | crBefore) & 0xFFFFu);
            crBefore = cr >> 15;
        }
        if (layout.mark < 0) {
            __m128i starts = maskOf(block, kIdPlaceholderHex[0]);
            for (int k = 1; k < 4; ++k)
                starts = _mm_and_si128(starts, maskOf(load(at + k), kIdPlaceholderHex[k]));
            for (unsigned bits = unsigned(_mm_movemask_epi8(starts)); bits != 0; bits &= bits - 1) {
                const qsizetype start = at + qCountTrailingZeroBits(bits);
                if (start + kPlaceholderLength <= size &&
                    std::memcmp(bytes + start, kIdPlaceholderHex, kPlaceholderLength) == 0) {
                    layout.mark = start;
                    break;
                }
            }
        }
    }
    if (layout.crLfOnly)
        layout.crLfOnly = crLfOnlyFrom(image, at, crBefore != 0);
#else
    if (layout.crLfOnly)
        layout.crLfOnly = crLfOnlyFrom(image, 0, false);
#endif
    if (layout.mark < 0)
        layout.mark = placeholderFrom(image, at);
    return layout;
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
    const ImageLayout layout = layoutOf(image);
    const qsizetype mark = layout.mark;
    if (layout.crLfOnly) {
        if (mark < 0) {
            put(image);
            return;
        }
        const qsizetype recordStart = image.first(mark).lastIndexOf('\n') + 1;
        const qsizetype recordEnd = image.indexOf('\r', mark);
        put(image.first(recordStart));
        put(stampRecord(image.sliced(recordStart, recordEnd - recordStart).toByteArray(), idHex));
        put(kLineEnd);
        put(image.sliced(recordEnd + kLineEnd.size()));
        return;
    }
    // Other line ends: line by line, each mended to CR LF.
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
