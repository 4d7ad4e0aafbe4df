#pragma once

#include <QLocale>
#include <QString>

namespace velkar {

// A number written as text with the user's regional conversion: a whole number as plain
// decimal digits with "-" in front when negative (no blank, no digit grouping); a fraction
// after the locale's decimal separator.
QString numberText(double value, const QLocale& locale = QLocale());

} // namespace velkar
