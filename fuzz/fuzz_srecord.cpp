// The virtual pen's check of an image: any text is either refused with a reason or accepted with
// data; a record that srecordLine writes is always accepted and read back whole.
#include "devices/virtual/SRecord.h"
#include "fuzz/FuzzCheck.h"

#include <QByteArray>
#include <QString>

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray input(reinterpret_cast<const char*>(data), size);

    const velkar::ImageCheck check = velkar::checkImageText(input);
    FUZZ_CHECK(check.ok == check.error.isEmpty());
    if (check.ok)
        FUZZ_CHECK(check.records > 0 && check.dataBytes > 0);
    if (check.penId)
        FUZZ_CHECK(check.penId->size() == 4);

    const auto osImage = velkar::osImageFromFileName(QString::fromUtf8(input));
    if (osImage)
        FUZZ_CHECK(osImage->type.size() == 3 && osImage->version.size() == 6);

    // Records of our own making: type 1 to 3, an address, up to 200 data bytes.
    if (size >= 5) {
        const int type = 1 + data[0] % 3;
        const quint32 address = (quint32(data[1]) << 16 | quint32(data[2]) << 8 | data[3]) &
                                (type == 1 ? 0xFFFFu : 0xFFFFFFFFu);
        const QByteArray payload = input.mid(4, 200);
        const velkar::ImageCheck own =
            velkar::checkImageText(velkar::srecordLine(type, address, payload) + "\r\n");
        FUZZ_CHECK(own.ok);
        FUZZ_CHECK(own.records == 1 && own.dataBytes == payload.size());
    }
    return 0;
}
