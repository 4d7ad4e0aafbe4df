#pragma once

#include <QString>

#include <optional>

namespace velkar {

// The COM port number in a port text (the Tag of OPL, the text of Label7) as the 16-bit signed
// integer that the pen loader takes: the text's leading number (0 when it begins with none),
// rounded to the nearest whole number, halves to even. Nothing when the number does not fit in
// 16 bits.
std::optional<qint16> portFromText(const QString& text);

} // namespace velkar
