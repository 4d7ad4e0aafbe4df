#include "shell/LineListModel.h"

#include "common/Cp1252.h"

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

QByteArray LineListModel::bytes(int row) const {
    const qsizetype start = starts_.at(row);
    const qsizetype end = row + 1 < count() ? starts_.at(row + 1) : buffer_.size();
    return buffer_.mid(start, end - start);
}

QString LineListModel::text(int row) const {
    return fromCp1252(bytes(row));
}

} // namespace velkar
