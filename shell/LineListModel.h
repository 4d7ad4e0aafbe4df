#pragma once

#include <QAbstractListModel>
#include <QByteArray>
#include <QVector>

#include <vector>

namespace velkar {

// The lines of the record list, in the order added. Lines are kept as the bytes the pen sent,
// all in one buffer, and decoded from Windows-1252 only when the list shows them. A list filled
// from a received file keeps that file's own bytes as its buffer, so a list of a million records
// costs little more than the file itself and is filled without copying it.
//
// A row is where its line begins in the buffer; the line runs to the next carriage return or
// to the end of the buffer. Lines never hold a carriage return: that is where the pen's lines
// end. Other bytes (line feeds, lines that are not listed) may lie between the rows.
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
    // Appends the lines of a piece of a received file with one notification to the views: line
    // i begins at starts[i] in `bytes` and runs to the next carriage return or to the end of
    // `bytes`. An empty list adopts both as they are, without copying.
    void appendLines(QByteArray bytes, std::vector<qsizetype> starts);

    QString text(int row) const;
    QByteArray bytes(int row) const;
    int count() const { return static_cast<int>(starts_.size()); }

private:
    QByteArrayView line(int row) const;
    // Ends the last line with a carriage return when it runs to the end of the buffer, so that
    // bytes appended after it are not taken as part of it.
    void closeLastLine();

    QByteArray buffer_;
    std::vector<qsizetype> starts_; // where each line begins in buffer_
};

} // namespace velkar
