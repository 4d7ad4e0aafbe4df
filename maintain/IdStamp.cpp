#include "maintain/IdStamp.h"

#include "common/FolderPath.h"
#include "common/LeadingNumber.h"

#include <QFile>
#include <QSaveFile>

#include <cmath>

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

// The lines of a text; CR LF, a lone CR and a lone LF each end a line. A last line without an
// end counts; nothing after the last line end is no line.
QList<QByteArray> splitLines(const QByteArray& text) {
    QList<QByteArray> lines;
    qsizetype start = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] != '\r' && text[i] != '\n')
            continue;
        lines.append(text.mid(start, i - start));
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')
            ++i;
        start = i + 1;
    }
    if (start < text.size())
        lines.append(text.mid(start));
    return lines;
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
    const QByteArray idHex = penIdHex(penId);
    QByteArray copy;
    copy.reserve(image.size() + image.size() / 16);
    bool stamped = false;
    for (const QByteArray& line : splitLines(image)) {
        if (!stamped && line.contains(kIdPlaceholderHex)) {
            copy += stampRecord(line, idHex);
            stamped = true;
        } else {
            copy += line;
        }
        copy += "\r\n";
    }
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
    QSaveFile copy(copyPath);
    const QByteArray stamped = stampImage(text, penId);
    if (!copy.open(QIODevice::WriteOnly) || copy.write(stamped) != stamped.size() || !copy.commit())
        return {{}, QStringLiteral("Greide ikke skrive filen: %1").arg(copyPath)};
    return {copyPath, {}};
}

} // namespace velkar
