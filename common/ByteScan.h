#pragma once

// Looking for byte values in long stretches of bytes a block at a time: large received files and
// program images are gone through so, where a call per line or a test per byte would cost more
// than all the rest of the work. With SSE2 a block is compared in one step; elsewhere byte by
// byte, with the same results.

#include <QByteArrayView>
#include <QtAlgorithms>
#include <QtGlobal>

#include <algorithm>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace velkar::byteScan {

// Byte by byte, on any platform: bit i is set where the byte at `at` + i is `c`, for the first
// `bytes` bytes (at most 64; the bits from `bytes` on are clear).
inline quint64 maskPortable(const char* at, qsizetype bytes, char c) {
    quint64 bits = 0;
    for (qsizetype i = 0; i < bytes; ++i)
        bits |= quint64(at[i] == c) << i;
    return bits;
}

// Bit i is set where the byte at `at` + i is `c`; reads exactly 16 bytes.
inline quint32 mask16(const char* at, char c) {
#ifdef __SSE2__
    const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
    return quint32(quint16(_mm_movemask_epi8(_mm_cmpeq_epi8(block, _mm_set1_epi8(c)))));
#else
    return quint32(maskPortable(at, 16, c));
#endif
}

// Bit i is set where the byte at `at` + i is `a` or `b`; reads exactly 16 bytes.
inline quint32 mask16Either(const char* at, char a, char b) {
#ifdef __SSE2__
    const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
    return quint32(quint16(_mm_movemask_epi8(_mm_or_si128(
        _mm_cmpeq_epi8(block, _mm_set1_epi8(a)), _mm_cmpeq_epi8(block, _mm_set1_epi8(b))))));
#else
    return quint32(maskPortable(at, 16, a) | maskPortable(at, 16, b));
#endif
}

// Bit i is set where the bytes at `at` + i and `at` + i + 1 are `first` and `second`; reads
// exactly 17 bytes.
inline quint32 mask16Pair(const char* at, char first, char second) {
#ifdef __SSE2__
    const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
    const __m128i next = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at + 1));
    return quint32(
        quint16(_mm_movemask_epi8(_mm_and_si128(_mm_cmpeq_epi8(block, _mm_set1_epi8(first)),
                                                _mm_cmpeq_epi8(next, _mm_set1_epi8(second))))));
#else
    return quint32(maskPortable(at, 16, first) & maskPortable(at + 1, 16, second));
#endif
}

// Bit i is set where the byte at `at` + i is `c`; reads exactly 64 bytes.
inline quint64 mask64(const char* at, char c) {
    quint64 bits = 0;
    for (int i = 0; i < 4; ++i)
        bits |= quint64(mask16(at + 16 * i, c)) << (16 * i);
    return bits;
}

// Finds the bytes of one value in a stretch of bytes in order, 64 bytes at a time. Made for
// stretches of short lines, where a memchr call for every line would cost more than all the rest
// of the work on a line.
class ByteFinder {
public:
    ByteFinder(const char* begin, const char* end, char c)
        : chunk_(begin), end_(end), c_(c), unseen_(load(begin)) {}

    // The first byte of the value at or after `from`, or nullptr when there is none. `from` lies
    // in the stretch and never goes back. The chunk may already lie past `from`: the bytes
    // between were gone through and hold none.
    const char* next(const char* from) {
        if (const qsizetype into = from - chunk_; quint64(into) < quint64(kChunkBytes)) {
            unseen_ &= ~quint64(0) << into;
        } else if (into > 0) {
            chunk_ = from;
            unseen_ = load(from);
        }
        while (unseen_ == 0) {
            chunk_ += kChunkBytes;
            if (chunk_ >= end_)
                return nullptr;
            unseen_ = load(chunk_);
        }
        return chunk_ + qCountTrailingZeroBits(unseen_);
    }

private:
    static constexpr qsizetype kChunkBytes = 64;

    // The bytes of the value in the 64 bytes from `at` (none from end_ on).
    quint64 load(const char* at) const {
        if (end_ - at < kChunkBytes)
            return maskPortable(at, std::max<qsizetype>(0, end_ - at), c_);
        return mask64(at, c_);
    }

    const char* chunk_; // the 64 bytes that unseen_ covers begin here
    const char* end_;
    char c_;
    quint64 unseen_; // bytes of the value in the chunk not yet handed out
};

// Whether the carriage returns and line feeds of `bytes` come only in pairs CR LF: a line feed
// exactly one byte after each carriage return and nowhere else (a CR as the last byte has none).
// 16 bytes a step.
bool crLfPairsOnly(QByteArrayView bytes);
// The same, byte by byte.
bool crLfPairsOnlyPortable(QByteArrayView bytes);

} // namespace velkar::byteScan
