/*
 * Checks S-record images and builds small sample ones. Both check functions feed their bytes to an
 * ImageChecker, which cuts them into lines and passes each non-blank line to checkRecord(); the
 * findings gather in one ImageCheck. finish() must follow the last feed(), because it takes a last
 * line without a line ending and is the one place that sets `ok`. The other way round,
 * sampleImage() joins lines from srecordLine(), with repeatable data from Filler, and
 * writeSampleImages() puts the results on disk.
 */
#include "devices/virtual/SRecord.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QList>
#include <QRegularExpression>
#include <QSaveFile>

#include <algorithm>
#include <cctype>

namespace velkar {
namespace {

int addressLength(int type) {
    switch (type) {
    case 0:
    case 1:
    case 5:
    case 9:
        return 2;
    case 2:
    case 6:
    case 8:
        return 3;
    case 3:
    case 7:
        return 4;
    default:
        return -1; // S4 is reserved
    }
}

bool isHexText(const QByteArray& text) {
    for (char c : text) {
        if (!std::isxdigit(static_cast<unsigned char>(c)))
            return false;
    }
    return true;
}

// The four digits after the first "ID=" of a record's data that has four digits after it.
std::optional<QString> stampedId(const QByteArray& data) {
    // An "ID=" without four digits after it is passed over: "ID=12 ID=0042" gives "0042". Near the
    // end of the data mid() returns fewer than four bytes, hence the size test.
    for (qsizetype at = data.indexOf("ID="); at >= 0; at = data.indexOf("ID=", at + 1)) {
        const QByteArray digits = data.mid(at + 3, 4);
        if (digits.size() == 4 &&
            std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
            return QString::fromLatin1(digits);
    }
    return std::nullopt;
}

// Checks one record and adds what it holds to `check`; an error text when it is broken.
QString checkRecord(const QByteArray& line, ImageCheck& check) {
    if (line.size() < 4 || line[0] != 'S' || line[1] < '0' || line[1] > '9')
        return QStringLiteral("ikke en S-post");
    const int type = line[1] - '0';
    const int addressBytes = addressLength(type);
    if (addressBytes < 0)
        return QStringLiteral("ukjent posttype S%1").arg(type);
    const QByteArray hex = line.mid(2);
    // Must come before fromHex(), which silently skips characters that are not hexadecimal.
    if (hex.size() % 2 != 0 || !isHexText(hex))
        return QStringLiteral("ugyldige heksadesimale tegn");
    const QByteArray bytes = QByteArray::fromHex(hex);
    const int count = static_cast<quint8>(bytes[0]);
    // The count covers address, data and checksum but not itself: an S3 record with 16 data bytes
    // has count 4 + 16 + 1 = 21 and 22 bytes in all. The lower limit also keeps the length given
    // to mid() below from reaching -1, which would mean "all the rest".
    if (count != bytes.size() - 1 || count < addressBytes + 1)
        return QStringLiteral("feil lengde");
    unsigned sum = 0;
    for (qsizetype i = 0; i < bytes.size() - 1; ++i)
        sum += static_cast<quint8>(bytes[i]);
    // For "S9030000FC" the sum is 3, and the low byte of its complement is FC.
    if (static_cast<quint8>(~sum & 0xFF) != static_cast<quint8>(bytes.back()))
        return QStringLiteral("feil sjekksum");
    if (type >= 1 && type <= 3) {
        const QByteArray data = bytes.mid(1 + addressBytes, count - addressBytes - 1);
        check.dataBytes += data.size();
        // The first stamp found is kept. Each record is searched alone, so an ID split over two
        // records is not found.
        if (!check.penId)
            check.penId = stampedId(data);
    }
    ++check.records;
    return {};
}

// Pseudo-random but repeatable bytes, so that every run writes the same sample images.
class Filler {
public:
    explicit Filler(const QString& seedText) {
        for (QChar c : seedText)
            state_ = (state_ ^ c.unicode()) * 16777619u;
    }
    QByteArray bytes(int count) {
        QByteArray out;
        while (out.size() < count) {
            state_ = state_ * 1664525u + 1013904223u;
            // The high byte is used because the low bits of such a generator repeat in short
            // cycles. 0x93 is barred below since its digits can spell the placeholder one digit
            // off: A3 93 93 93 9B holds "39393939".
            const char byte = static_cast<char>(state_ >> 24);
            // No '9', '=' or 0x93: the placeholder and the ID marker stay unique.
            if (byte != 0x39 && byte != 0x3D && static_cast<quint8>(byte) != 0x93)
                out += byte;
        }
        return out;
    }

private:
    quint32 state_ = 2166136261u;
};

constexpr qsizetype kReadBlockBytes = 1024 * 1024;

// Checks an image fed in pieces of any size, line by line; stops at the first broken record.
class ImageChecker {
public:
    // False once a record was broken: nothing more need come.
    bool feed(QByteArrayView bytes) {
        for (const char c : bytes) {
            if (!check_.error.isEmpty())
                return false;
            // The line feed of a CR LF pair ends no second line, which would put the line numbers
            // wrong. The flag is a member because the pair may be split between two blocks.
            if (c == '\n' && afterCarriageReturn_) {
                afterCarriageReturn_ = false;
                continue;
            }
            afterCarriageReturn_ = c == '\r';
            if (c == '\r' || c == '\n')
                takeLine();
            else
                line_ += c;
        }
        return check_.error.isEmpty();
    }
    ImageCheck finish() {
        // A broken record ends the check, so what is left in line_ is then ignored.
        if (check_.error.isEmpty() && !line_.isEmpty())
            takeLine();
        if (!check_.error.isEmpty())
            return check_;
        if (check_.records == 0)
            check_.error = QStringLiteral("Bildefilen er tom");
        else if (check_.dataBytes == 0)
            check_.error = QStringLiteral("Bildefilen har ingen dataposter");
        check_.ok = check_.error.isEmpty();
        return check_;
    }

private:
    void takeLine() {
        // Blank lines are counted before they are skipped, so the number in an error text matches
        // the file.
        ++lineNumber_;
        const QByteArray line = line_.trimmed();
        line_.clear();
        if (line.isEmpty())
            return;
        if (const QString problem = checkRecord(line, check_); !problem.isEmpty())
            check_.error =
                QStringLiteral("Feil i bildefilen, linje %1: %2").arg(lineNumber_).arg(problem);
    }

    ImageCheck check_;
    // Holds a line cut by the end of a block until the next feed() brings the rest.
    QByteArray line_;
    qint64 lineNumber_ = 0;
    bool afterCarriageReturn_ = false;
};

} // namespace

ImageCheck checkImageText(const QByteArray& text) {
    ImageChecker checker;
    checker.feed(text);
    return checker.finish();
}

ImageCheck checkImageFile(const QString& path) {
    ImageCheck check;
    const QFileInfo info(path);
    QFile file(path);
    if (path.isEmpty() || !info.exists())
        check.error = QStringLiteral("Finner ikke bildefilen: %1").arg(path);
    else if (!info.isFile())
        check.error = QStringLiteral("Ikke en bildefil: %1").arg(path);
    else if (!file.open(QIODevice::ReadOnly))
        check.error = QStringLiteral("Kan ikke lese bildefilen: %1").arg(path);
    if (!check.error.isEmpty())
        return check;
    ImageChecker checker;
    QByteArray block(kReadBlockBytes, Qt::Uninitialized);
    for (;;) {
        const qint64 got = file.read(block.data(), block.size());
        // What the checker has found so far is dropped: a half-read image is reported as
        // unreadable, with `ok` still false.
        if (got < 0) {
            check.error = QStringLiteral("Kan ikke lese bildefilen: %1").arg(path);
            return check;
        }
        if (got == 0 || !checker.feed(QByteArrayView(block.constData(), got)))
            break;
    }
    return checker.finish();
}

// The type must be one that addressLength() knows, and the data must fit the one-byte count: at
// most 250 bytes for S3. The address goes out high byte first, and the checksum is summed before
// it is appended. srecordLine(7, 0, {}) sums to 5 and gives "S70500000000FA".
QByteArray srecordLine(int type, quint32 address, const QByteArray& data) {
    const int addressBytes = addressLength(type);
    QByteArray bytes;
    bytes += static_cast<char>(addressBytes + data.size() + 1);
    for (int shift = 8 * (addressBytes - 1); shift >= 0; shift -= 8)
        bytes += static_cast<char>((address >> shift) & 0xFF);
    bytes += data;
    unsigned sum = 0;
    for (char byte : bytes)
        sum += static_cast<quint8>(byte);
    bytes += static_cast<char>(~sum & 0xFF);
    return 'S' + QByteArray::number(type) + bytes.toHex().toUpper();
}

std::optional<OsImageName> osImageFromFileName(const QString& fileName) {
    static const QRegularExpression osName(
        QStringLiteral("^(LBB|XAQ|XBQ)V([0-9]{2})([0-9]{2})\\.S32$"),
        QRegularExpression::CaseInsensitiveOption);
    // Only the last part of a path is matched, in upper or lower case: "lbbv0237.s32" gives "LBB"
    // and "V02.37".
    const auto match = osName.match(QFileInfo(fileName).fileName());
    if (!match.hasMatch())
        return std::nullopt;
    return OsImageName{match.captured(1).toUpper(),
                       QStringLiteral("V%1.%2").arg(match.captured(2), match.captured(3))};
}

QByteArray sampleImage(const QString& fileName) {
    const bool os = osImageFromFileName(fileName).has_value();
    const quint32 base = os ? 0x00000000 : 0x00020000;
    const int dataRecords = os ? 48 : 36;
    // -1 matches no record, so an OS image gets no placeholder; in a program image it lands at
    // 0x00020000 + 16 * 5 = 0x00020050.
    const int idRecord = os ? -1 : 5;
    Filler filler(fileName);
    QByteArray image = srecordLine(0, 0, "VELKAR TESTBILDE " + fileName.toLatin1()) + "\r\n";
    for (int i = 0; i < dataRecords; ++i) {
        const quint32 address = base + 16 * i;
        QByteArray line;
        if (i == idRecord) {
            // 12 characters and 4 zero bytes make 16, the same as the other records, so the
            // addresses stay without gaps.
            line = srecordLine(3, address, QByteArray("PENN ID=9999", 12) + QByteArray(4, '\0'));
        } else {
            // Redraw the rare record whose text happens to hold the placeholder's hex digits.
            do
                line = srecordLine(3, address, filler.bytes(16));
            while (line.contains("39393939"));
        }
        image += line + "\r\n";
    }
    image += srecordLine(7, base, {}) + "\r\n";
    return image;
}

// The folder must exist. Writing stops at the first failure: images already committed stay, and
// the failed one leaves any older file of its name as it was. `error` is not touched on success.
bool writeSampleImages(const QString& folder, QString* error) {
    for (const QString& name : kSampleImageNames) {
        QSaveFile file(QDir(folder).filePath(name));
        const QByteArray image = sampleImage(name);
        if (!file.open(QIODevice::WriteOnly) || file.write(image) != image.size() ||
            !file.commit()) {
            if (error)
                *error = QStringLiteral("Kan ikke skrive %1: %2")
                             .arg(file.fileName(), file.errorString());
            return false;
        }
    }
    return true;
}

} // namespace velkar
