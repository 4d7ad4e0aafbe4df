// The stamping of a program image with the pen's ID: the ID from the user's answer, the stamped
// record and the stamped copy of a whole image.
#include "devices/SRecord.h"
#include "fuzz/FuzzCheck.h"
#include "maintain/IdStamp.h"

#include <QByteArray>
#include <QString>

#include <cstdint>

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

    const QByteArray copy = velkar::stampImage(image, penId);
    FUZZ_CHECK(lineCount(copy) == lineCount(image));
    FUZZ_CHECK(copy.isEmpty() || copy.endsWith("\r\n"));
    FUZZ_CHECK(copy.count(velkar::kIdPlaceholderHex) <= image.count(velkar::kIdPlaceholderHex));

    // A sound record stays sound when stamped, and carries the ID afterwards.
    const QByteArray record = velkar::srecordLine(3, 0x20000, "ID=9999" + image.left(64));
    const QByteArray stamped = velkar::stampRecord(record, idHex);
    FUZZ_CHECK(stamped.size() == record.size());
    const velkar::ImageCheck check = velkar::checkImageText(stamped);
    FUZZ_CHECK(check.ok);
    FUZZ_CHECK(check.penId == penId);
    return 0;
}
