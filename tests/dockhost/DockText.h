#pragma once

#include <QByteArray>
#include <QString>

namespace velkar::test {

// The dock protocol's percent-encoding, written out here on its own so that the tests of the host
// do not lean on the program's encoder: every byte of the UTF-8 form outside "!".."~", and "%"
// and ",", as "%" and two upper-case hex digits.
inline QByteArray encode(const QString& text) {
    QByteArray out;
    for (const char byte : text.toUtf8()) {
        const auto c = static_cast<unsigned char>(byte);
        if (c >= 0x21 && c <= 0x7E && c != '%' && c != ',')
            out += byte;
        else
            out += '%' + QByteArray::number(c, 16).toUpper().rightJustified(2, '0');
    }
    return out;
}

// A Unix path as Wine's Z: drive shows it.
inline QString windowsPath(const QString& path) {
    return QStringLiteral("Z:") + QString(path).replace(u'/', u'\\');
}

} // namespace velkar::test
