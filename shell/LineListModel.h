#pragma once

#include <QAbstractListModel>
#include <QByteArray>
#include <QVector>

namespace velkar {

// The lines of the record list, in the order added. Lines are kept as the bytes the pen sent,
// all in one buffer, and decoded from Windows-1252 only when the list shows them, so a list of a
// million records costs little more than the file itself.
class LineListModel final : public QAbstractListModel {
    Q_OBJECT
public:
    using QAbstractListModel::QAbstractListModel;

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

    void clear();
    void append(QByteArrayView line);
    // Appends many lines with one notification to the views.
    void appendAll(const QVector<QByteArray>& lines);
    // The same for lines packed one after the other in `bytes`: line i ends at lineEnds[i] and
    // begins where line i - 1 ends (the first at 0). Large lists are filled this way, without a
    // QByteArray for every line.
    void appendPacked(QByteArrayView bytes, const QVector<qsizetype>& lineEnds);
    // Makes room for about `bytes` more bytes of lines, so that filling a large list neither
    // copies what it already holds nor stalls on memory (see the .cpp).
    void reserveBytes(qsizetype bytes);

    QString text(int row) const;
    QByteArray bytes(int row) const;
    int count() const { return static_cast<int>(starts_.size()); }

private:
    QByteArray buffer_;
    QVector<qsizetype> starts_; // where each line begins; it ends where the next begins
};

} // namespace velkar
