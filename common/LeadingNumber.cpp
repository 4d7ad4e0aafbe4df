#include "common/LeadingNumber.h"

namespace velkar {
namespace {

QString withoutBlanks(const QString& text) {
    QString compact;
    compact.reserve(text.size());
    for (QChar c : text) {
        if (c != u' ' && c != u'\t' && c != u'\n')
            compact.append(c);
    }
    return compact;
}

bool isDigit(QChar c) {
    return c >= u'0' && c <= u'9';
}

int hexDigit(QChar c) {
    const char16_t u = c.unicode();
    if (u >= u'0' && u <= u'9')
        return u - u'0';
    if (u >= u'a' && u <= u'f')
        return u - u'a' + 10;
    if (u >= u'A' && u <= u'F')
        return u - u'A' + 10;
    return -1;
}

double hexValue(const QString& s, qsizetype from) {
    double value = 0;
    for (qsizetype i = from; i < s.size() && hexDigit(s[i]) >= 0; ++i)
        value = value * 16 + hexDigit(s[i]);
    return value;
}

// Length of the decimal number (sign, digits, one point, exponent) at the start of s.
qsizetype decimalPrefixLength(const QString& s) {
    qsizetype i = 0;
    if (i < s.size() && (s[i] == u'+' || s[i] == u'-'))
        ++i;
    bool digits = false, point = false;
    for (; i < s.size(); ++i) {
        if (isDigit(s[i]))
            digits = true;
        else if (s[i] == u'.' && !point)
            point = true;
        else
            break;
    }
    if (!digits)
        return 0;
    if (i < s.size() && QStringLiteral("EeDd").contains(s[i])) {
        qsizetype j = i + 1;
        if (j < s.size() && (s[j] == u'+' || s[j] == u'-'))
            ++j;
        if (j < s.size() && isDigit(s[j])) {
            while (j < s.size() && isDigit(s[j]))
                ++j;
            i = j;
        }
    }
    return i;
}

} // namespace

double leadingNumber(const QString& text) {
    const QString s = withoutBlanks(text);
    if (s.startsWith(QLatin1String("&H"), Qt::CaseInsensitive))
        return hexValue(s, 2);
    const qsizetype length = decimalPrefixLength(s);
    if (length == 0)
        return 0;
    QString number = s.left(length);
    number.replace(u'D', u'E').replace(u'd', u'E');
    // QString::toDouble ignores the locale. Out of a double's range it reports failure but gives
    // the nearest value all the same: infinity (with the sign) for a number too large, 0 for one
    // too small, so "1E-400" is 0 and not, as a guess from the failure alone would make it,
    // infinity.
    return number.toDouble();
}

} // namespace velkar
