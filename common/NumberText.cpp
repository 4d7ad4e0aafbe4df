#include "common/NumberText.h"

#include <cmath>

namespace velkar {

QString numberText(double value, const QLocale& locale) {
    if (std::isfinite(value) && value == std::trunc(value) && std::fabs(value) < 1e15)
        return QString::number(static_cast<qint64>(value));
    QString text = QString::number(value, 'g', 15); // "-" and "." whatever the locale
    text.replace(u'.', locale.decimalPoint());
    return text;
}

} // namespace velkar
