#pragma once

#include <QString>

namespace velkar {

// The value of the number that a text begins with. Blanks, tabs and line feeds anywhere in the
// text are ignored; then an optional sign, decimal digits with at most one "." and an optional
// exponent (E or D, then an optionally signed whole number) are read; after "&H" (either case)
// hexadecimal digits are read instead. Reading stops at the first character that cannot continue
// the number, and a text that begins with no number gives 0. The locale plays no part.
double leadingNumber(const QString& text);

} // namespace velkar
