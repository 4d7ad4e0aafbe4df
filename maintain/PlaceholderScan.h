#pragma once

// Finding where an image may take the pen's ID without looking at every byte: a program image
// is megabytes of S-records, and the placeholder lies in one of them.

#include <QByteArrayView>

namespace velkar {

// A line of an image ends at CR, at LF or at both.
inline bool isLineEnd(char c) {
    return c == '\r' || c == '\n';
}

// The first place from `from` on where a stamp may begin, or the image's size when there is
// none: a whole placeholder begins there, or a line ends there whose last data byte may be the
// first part of a placeholder split across two records ("39" right before the checksum). Each
// such place is only a candidate; the caller checks its line in full.
qsizetype nextPlaceholderCandidate(QByteArrayView image, qsizetype from);

} // namespace velkar
