#pragma once

// Writing many pieces of bytes to a file in few system calls: a write per piece (a line of a
// large file, say) would cost more than all the work that finds the pieces.

#include <QByteArrayView>
#include <QFile>
#include <QList>
#include <QString>

namespace velkar {

// How many pieces one gathered write takes at most (the POSIX minimum of IOV_MAX is 16, Linux
// allows 1024); a caller that collects pieces does best to hand them on in lists this long.
inline constexpr qsizetype kPiecesPerGatheredWrite = 1024;

// Writes the pieces in order to `file`, which is open for writing and unbuffered, in gathered
// writes straight from the pieces' bytes; a write cut short or interrupted goes on where it
// stopped. Returns the reason of the first failure, or empty when every byte is written. QFile's
// own idea of its position is not moved: open the file for appending, or write it only so.
QString writeGathered(QFile& file, const QList<QByteArrayView>& pieces);

} // namespace velkar
