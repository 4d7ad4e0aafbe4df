#include "common/ByteScan.h"

namespace velkar::byteScan {
namespace {

// Byte by byte from `from` on; `crBefore` tells whether the byte before `from` is a CR.
bool crLfPairsFrom(QByteArrayView bytes, qsizetype from, bool crBefore) {
    for (qsizetype i = from; i < bytes.size(); ++i) {
        if ((bytes[i] == '\n') != crBefore)
            return false;
        crBefore = bytes[i] == '\r';
    }
    return !crBefore;
}

} // namespace

bool crLfPairsOnly(QByteArrayView bytes) {
    static constexpr qsizetype kStep = 16;
    const char* const data = bytes.data();
    qsizetype at = 0;
    bool crBefore = false;
    for (; at + kStep <= bytes.size(); at += kStep) {
        const quint32 cr = mask16(data + at, '\r');
        const quint32 lf = mask16(data + at, '\n');
        if (lf != (((cr << 1) | quint32(crBefore)) & 0xFFFFu))
            return false;
        crBefore = (cr >> 15) != 0;
    }
    return crLfPairsFrom(bytes, at, crBefore);
}

bool crLfPairsOnlyPortable(QByteArrayView bytes) {
    return crLfPairsFrom(bytes, 0, false);
}

} // namespace velkar::byteScan
