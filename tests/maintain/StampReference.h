#pragma once

// The stamped copy of a program image by its plain rule, written apart from maintain/IdStamp.cpp
// (which goes through the image 16 bytes a step): the tests and the fuzz target hold the program
// to it. Records are decoded to bytes here, the placeholder is sought as the bytes "9999" in the
// data, and checksums are summed from the decoded bytes.

#include <QByteArray>
#include <QList>
#include <QString>

#include <cctype>
#include <optional>
#include <utility>

namespace velkar::test {

// The image's lines: each ended by CR LF, a lone CR or a lone LF; text after the last line end
// is a line too.
inline QList<QByteArray> imageLines(const QByteArray& image) {
    QList<QByteArray> lines;
    QByteArray line;
    for (qsizetype i = 0; i < image.size(); ++i) {
        if (image[i] != '\r' && image[i] != '\n') {
            line += image[i];
            continue;
        }
        lines.append(std::exchange(line, {}));
        if (image[i] == '\r' && i + 1 < image.size() && image[i + 1] == '\n')
            ++i;
    }
    if (!line.isEmpty())
        lines.append(line);
    return lines;
}

// A data record decoded: its address, its data bytes and the column where the data begins.
struct DecodedRecord {
    quint64 address = 0;
    QByteArray data;
    qsizetype dataColumn = 0; // index in the line's text
};

// An S1, S2 or S3 record whose characters after the type are hexadecimal pairs and whose byte
// count is the number of pairs after it; nothing for any other line.
inline std::optional<DecodedRecord> decodeDataRecord(const QByteArray& line) {
    if (line.size() < 2 || line[0] != 'S' || line[1] < '1' || line[1] > '3')
        return std::nullopt;
    const QByteArray hex = line.mid(2);
    if (hex.isEmpty() || hex.size() % 2 != 0)
        return std::nullopt;
    for (char c : hex) {
        if (!std::isxdigit(static_cast<unsigned char>(c)))
            return std::nullopt;
    }
    const QByteArray bytes = QByteArray::fromHex(hex);
    const int addressBytes = line[1] - '0' + 1;
    const int count = static_cast<quint8>(bytes[0]);
    if (count != bytes.size() - 1 || count < addressBytes + 1)
        return std::nullopt;
    DecodedRecord record;
    for (int i = 1; i <= addressBytes; ++i)
        record.address = record.address * 256 + static_cast<quint8>(bytes[i]);
    record.data = bytes.mid(1 + addressBytes, count - addressBytes - 1);
    record.dataColumn = 4 + 2 * addressBytes;
    return record;
}

// The line with the data bytes from `from` on replaced by `bytes`, its checksum summed anew.
inline QByteArray withDataBytes(const QByteArray& line, const DecodedRecord& record, qsizetype from,
                                const QByteArray& bytes) {
    QByteArray changed = line;
    changed.replace(record.dataColumn + 2 * from, 2 * bytes.size(), bytes.toHex().toUpper());
    const QByteArray all = QByteArray::fromHex(changed.mid(2, changed.size() - 4));
    unsigned sum = 0;
    for (char byte : all)
        sum += static_cast<quint8>(byte);
    const QByteArray checksum = QByteArray(1, static_cast<char>(~sum & 0xFF)).toHex().toUpper();
    return changed.left(changed.size() - 2) + checksum;
}

// The copy by the rule, every line ended by CR LF; nothing when no placeholder lies in the data
// of one record, or across the end of one record's data and the start of the next line's when
// that record's address follows the first one's data.
inline std::optional<QByteArray> stampedByRule(const QByteArray& image, const QString& penId) {
    QList<QByteArray> lines = imageLines(image);
    const QByteArray id = penId.toLatin1();
    const QByteArray placeholder = "9999";
    bool stamped = false;
    for (qsizetype i = 0; i < lines.size() && !stamped; ++i) {
        const std::optional<DecodedRecord> record = decodeDataRecord(lines[i]);
        if (!record)
            continue;
        if (const qsizetype at = record->data.indexOf(placeholder); at >= 0) {
            lines[i] = withDataBytes(lines[i], *record, at, id);
            stamped = true;
            break;
        }
        if (i + 1 == lines.size())
            break;
        const std::optional<DecodedRecord> next = decodeDataRecord(lines[i + 1]);
        if (!next || next->address != record->address + quint64(record->data.size()))
            continue;
        for (int head = 3; head >= 1 && !stamped; --head) {
            if (record->data.endsWith(placeholder.left(head)) &&
                next->data.startsWith(placeholder.left(4 - head))) {
                lines[i] =
                    withDataBytes(lines[i], *record, record->data.size() - head, id.left(head));
                lines[i + 1] = withDataBytes(lines[i + 1], *next, 0, id.mid(head));
                stamped = true;
            }
        }
    }
    if (!stamped)
        return std::nullopt;
    QByteArray copy;
    for (const QByteArray& line : lines)
        copy += line + "\r\n";
    return copy;
}

} // namespace velkar::test
