// The stamping of a program image with the pen's ID: the ID from the user's answer, the stamped
// record and the stamped copy of a whole image, held to the plain rule of
// tests/maintain/StampReference.h and, for well-formed images, to the pen's memory.
#include "devices/virtual/SRecord.h"
#include "fuzz/FuzzCheck.h"
#include "maintain/IdPrompt.h"
#include "maintain/IdStamp.h"
#include "tests/maintain/StampReference.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <optional>

namespace {

bool isPenId(const QString& id) {
    if (id.size() != 4)
        return false;
    for (QChar c : id) {
        if (c < u'0' || c > u'9')
            return false;
    }
    return id != QStringLiteral("0000");
}

int lineCount(const QByteArray& text) {
    int count = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] == '\n' || (text[i] == '\r' && (i + 1 == text.size() || text[i + 1] != '\n')))
            ++count;
    }
    const bool endsOpen = !text.isEmpty() && text.back() != '\r' && text.back() != '\n';
    return count + (endsOpen ? 1 : 0);
}

// A well-formed image built from `bytes`: a header that holds the placeholder's characters, then
// the bytes as data records of `recordBytes` bytes each (at least 3, so that four bytes in a row
// lie in at most two records) at consecutive addresses from `base`, then an end record.
QByteArray wellFormedImage(const QByteArray& bytes, int type, quint32 base, int recordBytes) {
    QByteArray image = velkar::srecordLine(0, 0, "HDR 9999") + "\r\n";
    for (qsizetype at = 0; at < bytes.size(); at += recordBytes)
        image += velkar::srecordLine(type, base + quint32(at), bytes.mid(at, recordBytes)) + "\r\n";
    return image + velkar::srecordLine(10 - type, base, {}) + "\r\n";
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Up to the first NUL the input is the user's answer; the rest is an image text.
    const QByteArray input(reinterpret_cast<const char*>(data), size);
    const qsizetype split = input.indexOf('\0');
    const QByteArray answer = split < 0 ? input : input.left(split);
    const QByteArray image = split < 0 ? QByteArray() : input.mid(split + 1);

    const QString penId = velkar::penIdFromAnswer(QString::fromUtf8(answer));
    FUZZ_CHECK(answer.isEmpty() ? penId.isEmpty() : isPenId(penId));
    if (penId.isEmpty())
        return 0;
    const QByteArray idHex = velkar::penIdHex(penId);
    FUZZ_CHECK(idHex.size() == 8);

    // The image as text: the copy is the one of the plain rule, or none for both.
    const std::optional<QByteArray> copy = velkar::stampImage(image, penId);
    FUZZ_CHECK(copy == velkar::test::stampedByRule(image, penId));
    if (copy) {
        FUZZ_CHECK(lineCount(*copy) == lineCount(image));
        FUZZ_CHECK(copy->endsWith("\r\n"));
    }

    // The image's bytes as the memory of a well-formed image: the copy is that image with the
    // first "9999" in memory replaced by the ID, or none when memory holds no "9999".
    if (!image.isEmpty()) {
        const int type = 1 + static_cast<quint8>(image[0]) % 3;
        const int recordBytes = 3 + static_cast<quint8>(image[0]) / 3 % 30;
        const quint32 base = type == 1 ? 0xF000 : 0xFFF0;
        const QByteArray memory = image.mid(1);
        const std::optional<QByteArray> stamped =
            velkar::stampImage(wellFormedImage(memory, type, base, recordBytes), penId);
        const qsizetype at = memory.indexOf("9999");
        if (at < 0) {
            FUZZ_CHECK(!stamped);
        } else {
            const QByteArray changed = QByteArray(memory).replace(at, 4, penId.toLatin1());
            FUZZ_CHECK(stamped == wellFormedImage(changed, type, base, recordBytes));
            FUZZ_CHECK(velkar::checkImageText(*stamped).ok);
        }
    }

    // A sound record stays sound when stamped, and carries the ID afterwards.
    const QByteArray record = velkar::srecordLine(3, 0x20000, "ID=9999" + image.left(64));
    const QByteArray stamped = velkar::stampRecord(record, idHex);
    FUZZ_CHECK(stamped.size() == record.size());
    const velkar::ImageCheck check = velkar::checkImageText(stamped);
    FUZZ_CHECK(check.ok);
    FUZZ_CHECK(check.penId == penId);
    return 0;
}
