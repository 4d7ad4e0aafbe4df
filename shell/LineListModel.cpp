#include "shell/LineListModel.h"

#include "common/Cp1252.h"

#include <sys/mman.h>

namespace velkar {

namespace {

// Room for this many lines is made for every this many bytes reserved: lines of pen files are
// about 40 bytes; the room only costs address space until it is used.
constexpr qsizetype kBytesPerLineReserved = 16;

// Asks the kernel to back the memory of a large, not yet used block with huge pages. Filling a
// list of a million lines otherwise touches some ten thousand fresh small pages, and on a
// virtual machine each first touch of a page is a costly trap: measured, that made up most of
// the reading time. Only the whole huge pages inside the block are advised; elsewhere, or
// where the kernel has no huge pages, nothing changes.
void adviseHugePages(const void* data, qsizetype bytes) {
#ifdef MADV_HUGEPAGE
    constexpr quintptr kHugePage = 2 * 1024 * 1024;
    const auto start = reinterpret_cast<quintptr>(data);
    const quintptr first = (start + kHugePage - 1) & ~(kHugePage - 1);
    const quintptr end = (start + static_cast<quintptr>(bytes)) & ~(kHugePage - 1);
    if (end > first)
        madvise(reinterpret_cast<void*>(first), end - first, MADV_HUGEPAGE);
#else
    Q_UNUSED(data);
    Q_UNUSED(bytes);
#endif
}

} // namespace

void LineListModel::reserveBytes(qsizetype bytes) {
    buffer_.reserve(buffer_.size() + bytes);
    starts_.reserve(starts_.size() + bytes / kBytesPerLineReserved);
    adviseHugePages(buffer_.constData() + buffer_.size(), buffer_.capacity() - buffer_.size());
    adviseHugePages(starts_.constData() + starts_.size(),
                    (starts_.capacity() - starts_.size()) * qsizetype(sizeof(qsizetype)));
}

int LineListModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : count();
}

QVariant LineListModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= count())
        return {};
    if (role == Qt::DisplayRole || role == Qt::ToolTipRole || role == Qt::AccessibleTextRole)
        return text(index.row());
    return {};
}

void LineListModel::clear() {
    beginResetModel();
    buffer_.clear();
    starts_.clear();
    endResetModel();
}

void LineListModel::append(QByteArrayView line) {
    beginInsertRows({}, count(), count());
    starts_.append(buffer_.size());
    buffer_.append(line);
    endInsertRows();
}

void LineListModel::appendAll(const QVector<QByteArray>& lines) {
    if (lines.isEmpty())
        return;
    beginInsertRows({}, count(), count() + static_cast<int>(lines.size()) - 1);
    for (const QByteArray& line : lines) {
        starts_.append(buffer_.size());
        buffer_.append(line);
    }
    endInsertRows();
}

void LineListModel::appendPacked(QByteArrayView bytes, const QVector<qsizetype>& lineEnds) {
    if (lineEnds.isEmpty())
        return;
    beginInsertRows({}, count(), count() + static_cast<int>(lineEnds.size()) - 1);
    const qsizetype base = buffer_.size();
    starts_.append(base);
    for (qsizetype i = 0; i + 1 < lineEnds.size(); ++i)
        starts_.append(base + lineEnds[i]);
    buffer_.append(bytes.first(lineEnds.back()));
    endInsertRows();
}

QByteArray LineListModel::bytes(int row) const {
    const qsizetype start = starts_.at(row);
    const qsizetype end = row + 1 < count() ? starts_.at(row + 1) : buffer_.size();
    return buffer_.mid(start, end - start);
}

QString LineListModel::text(int row) const {
    return fromCp1252(bytes(row));
}

} // namespace velkar
