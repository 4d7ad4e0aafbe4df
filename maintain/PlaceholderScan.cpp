#include "maintain/PlaceholderScan.h"

#include "common/ByteScan.h"
#include "maintain/IdStamp.h"

#include <QtAlgorithms>

#include <cstring>

namespace velkar {
namespace {

// Whether a stamp may begin at `i`: a whole placeholder begins there, or a line ends there whose
// last data byte may be the first part of a split one ("39" right before the checksum). Each
// such place is only a candidate; its line is then checked in full.
bool isCandidate(QByteArrayView image, qsizetype i) {
    if (i + kIdPlaceholderLength <= image.size() &&
        std::memcmp(image.data() + i, kIdPlaceholderHex, kIdPlaceholderLength) == 0)
        return true;
    return isLineEnd(image[i]) && i >= 4 && image[i - 4] == '3' && image[i - 3] == '9';
}

} // namespace

// Goes through the image 16 bytes a step, marking where a pair "39" begins (it may end in the next
// step) and where a line ends: a whole placeholder may begin where a pair begins and another one
// two bytes later, a split one where a line ends four bytes after a pair begins. A step's
// candidates are known once the next step's pairs are; only those few places are looked at one by
// one.
qsizetype nextPlaceholderCandidate(QByteArrayView image, qsizetype from) {
    static constexpr qsizetype kStep = 16;
    const qsizetype size = image.size();
    const char* const bytes = image.data();
    qsizetype at = from;
    // Bit j: a pair begins at the byte j of the step before; at first only the four bytes before
    // `from` count.
    quint32 pairsBefore = 0;
    for (qsizetype back = 1; back <= 4; ++back) {
        const qsizetype place = from - back;
        if (place >= 0 && place + 1 < size && bytes[place] == '3' && bytes[place + 1] == '9')
            pairsBefore |= 1u << (16 - back);
    }
    quint32 endsBefore = 0;    // line ends after a pair in the step before
    qsizetype stepBefore = -1; // where the step before begins; -1 before the first step
    for (; at + kStep + 1 <= size; at += kStep) {
        const quint32 pairs = byteScan::mask16Pair(bytes + at, '3', '9');
        const quint32 lineEnds = byteScan::mask16Either(bytes + at, '\r', '\n');
        if (stepBefore >= 0) {
            const quint32 starts = pairsBefore & ((pairsBefore >> 2) | (pairs << 14)) & 0xFFFFu;
            for (quint32 bits = starts | endsBefore; bits != 0; bits &= bits - 1) {
                const qsizetype place = stepBefore + qCountTrailingZeroBits(bits);
                if (isCandidate(image, place))
                    return place;
            }
        }
        endsBefore = lineEnds & ((pairs << 4) | (pairsBefore >> 12)) & 0xFFFFu;
        pairsBefore = pairs;
        stepBefore = at;
    }
    if (stepBefore >= 0)
        at = stepBefore; // the last step's candidates are looked for one by one below
    for (; at < size; ++at) {
        if (isCandidate(image, at))
            return at;
    }
    return size;
}

} // namespace velkar
