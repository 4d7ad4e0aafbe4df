#pragma once

#include <QByteArray>
#include <QString>

namespace velkar {

// Decodes text in the pen's single-byte character set, Windows-1252 (Latin-1 with printable
// characters in 0x80..0x9F).
QString fromCp1252(QByteArrayView bytes);

} // namespace velkar
