#include "common/GatheredWrite.h"

#include "common/SystemReason.h"

#include <QVarLengthArray>

#include <algorithm>
#include <cerrno>

#ifdef Q_OS_UNIX
#include <sys/uio.h>
#endif

namespace velkar {
namespace {

#ifdef Q_OS_UNIX
// One gathered write of up to kPiecesPerGatheredWrite pieces, repeated until all of them are
// written.
QString writeOnce(int handle, const QByteArrayView* pieces, qsizetype count) {
    QVarLengthArray<iovec, kPiecesPerGatheredWrite> vectors;
    for (qsizetype i = 0; i < count; ++i) {
        if (!pieces[i].isEmpty()) // a write of nothing but empty pieces would look like a full disk
            vectors.append({const_cast<char*>(pieces[i].data()), size_t(pieces[i].size())});
    }
    iovec* next = vectors.data();
    int left = int(vectors.size());
    while (left > 0) {
        const ssize_t written = ::writev(handle, next, left);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return systemReason(written < 0 ? errno : ENOSPC);
        // Goes past what was written; a piece written in part keeps its rest.
        for (size_t done = size_t(written); left > 0 && done > 0;) {
            const size_t step = std::min(done, next->iov_len);
            next->iov_base = static_cast<char*>(next->iov_base) + step;
            next->iov_len -= step;
            done -= step;
            if (next->iov_len == 0) {
                ++next;
                --left;
            }
        }
    }
    return {};
}
#endif

} // namespace

QString writeGathered(QFile& file, const QList<QByteArrayView>& pieces) {
#ifdef Q_OS_UNIX
    for (qsizetype first = 0; first < pieces.size(); first += kPiecesPerGatheredWrite) {
        const qsizetype count = std::min(kPiecesPerGatheredWrite, pieces.size() - first);
        if (QString reason = writeOnce(file.handle(), pieces.constData() + first, count);
            !reason.isEmpty())
            return reason;
    }
#else
    for (const QByteArrayView piece : pieces) {
        if (file.write(piece.data(), piece.size()) != piece.size())
            return file.errorString();
    }
#endif
    return {};
}

} // namespace velkar
