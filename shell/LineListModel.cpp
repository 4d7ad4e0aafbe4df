/*
 * Serves lines to a list view from one byte buffer and a vector of start offsets. Adding to
 * existing rows first closes the last line, so that new bytes cannot run on from it. Reading a row
 * searches for the carriage return that ends it, and text() decodes the bytes on each call.
 */
#include "shell/LineListModel.h"

#include "common/Cp1252.h"

#include <cstring>

namespace velkar {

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
    buffer_ = QByteArray();
    // A fresh vector gives up the old capacity, which std::vector::clear would keep.
    starts_ = std::vector<qsizetype>();
    endResetModel();
}

void LineListModel::closeLastLine() {
    // With "AB" as the only line, appending "CD" gives "AB\rCD" with starts 0 and 3; without the
    // separator row 0 would read "ABCD".
    if (!starts_.empty() && line(count() - 1).end() == buffer_.constEnd())
        buffer_.append('\r');
}

void LineListModel::append(QByteArrayView line) {
    Q_ASSERT(!line.contains('\r'));
    beginInsertRows({}, count(), count());
    closeLastLine();
    starts_.push_back(buffer_.size());
    buffer_.append(line);
    endInsertRows();
}

void LineListModel::appendAll(const QVector<QByteArray>& lines) {
    if (lines.isEmpty())
        return;
    // The last row is inclusive: three lines added to five rows become rows 5 to 7.
    beginInsertRows({}, count(), count() + static_cast<int>(lines.size()) - 1);
    closeLastLine();
    for (const QByteArray& line : lines) {
        Q_ASSERT(!line.contains('\r'));
        starts_.push_back(buffer_.size());
        buffer_.append(line);
        buffer_.append('\r');
    }
    endInsertRows();
}

void LineListModel::appendLines(QByteArray bytes, std::vector<qsizetype> starts) {
    if (starts.empty())
        return;
    beginInsertRows({}, count(), count() + static_cast<int>(starts.size()) - 1);
    if (starts_.empty()) {
        buffer_ = std::move(bytes);
        starts_ = std::move(starts);
    } else {
        closeLastLine();
        // Taken after closeLastLine, which may add a byte: behind "AB" the base is 3, so starts 0
        // and 2 become 3 and 5.
        const qsizetype base = buffer_.size();
        buffer_.append(bytes);
        starts_.reserve(starts_.size() + starts.size());
        for (const qsizetype start : starts)
            starts_.push_back(base + start);
    }
    endInsertRows();
}

QByteArrayView LineListModel::line(int row) const {
    // The row must exist; the view returned points into buffer_ and holds only until the buffer
    // changes.
    const char* const begin = buffer_.constData() + starts_.at(row);
    const char* const end = buffer_.constEnd();
    const auto* carriageReturn = static_cast<const char*>(std::memchr(begin, '\r', end - begin));
    return QByteArrayView(begin, carriageReturn ? carriageReturn : end);
}

QByteArray LineListModel::bytes(int row) const {
    return line(row).toByteArray();
}

QString LineListModel::text(int row) const {
    return fromCp1252(line(row));
}

} // namespace velkar
