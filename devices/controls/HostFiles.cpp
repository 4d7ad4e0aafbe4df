/*
 * Reads just enough of a file on disk to name an architecture: a Windows program's from the
 * machine number in its PE header, a Wine prefix's from the head of its system.reg. A file that
 * fails a check on the way gives an empty text.
 */
#include "devices/controls/HostFiles.h"

#include <QFile>
#include <QtEndian>

namespace velkar::dock {
namespace {

constexpr qint64 kPeOffsetAt = 0x3C; // where the DOS header keeps the PE header's offset

QString machineName(quint16 machine) {
    switch (machine) {
    case 0x014C:
        return QStringLiteral("x86");
    case 0x8664:
        return QStringLiteral("x64");
    case 0xAA64:
        return QStringLiteral("arm64");
    default:
        // Only the digits are upper-cased, so the prefix stays "0x"; 0x1C2 becomes "1C2", then
        // "01C2".
        return QStringLiteral("0x") +
               QString::number(machine, 16).toUpper().rightJustified(4, QLatin1Char('0'));
    }
}

} // namespace

QString programArchitecture(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly) || file.read(2) != "MZ" || !file.seek(kPeOffsetAt))
        return {};
    const QByteArray offsetBytes = file.read(4);
    if (offsetBytes.size() != 4)
        return {};
    const quint32 peOffset = qFromLittleEndian<quint32>(offsetBytes.constData());
    if (!file.seek(peOffset))
        return {};
    const QByteArray header = file.read(6); // "PE\0\0", then the machine
    // The length is given because the signature ends in two zero bytes, which a plain literal
    // would lose.
    if (header.size() != 6 || !header.startsWith(QByteArray("PE\0\0", 4)))
        return {};
    return machineName(qFromLittleEndian<quint16>(header.constData() + 4));
}

QString winePrefixArchitecture(const QString& prefix) {
    QFile file(prefix + QStringLiteral("/system.reg"));
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return {};
    // The header's few lines come before the first key.
    for (int line = 0; line < 10 && !file.atEnd(); ++line) {
        const QByteArray text = file.readLine().trimmed();
        if (text.startsWith("#arch="))
            return QString::fromLatin1(text.mid(6));
    }
    // Reached when none of the first ten lines names an architecture.
    return {};
}

} // namespace velkar::dock
