/*
 * Turns what the user types at the ID prompt into a pen ID: the prompt hands its raw answer to the
 * parser, which trims it, reads a number, limits it to the allowed range and pads it, so the
 * result is either empty or exactly four digits.
 */
#include "maintain/IdPrompt.h"

#include "common/LeadingNumber.h"

#include <cmath>

namespace velkar {
namespace {

const QString kFirstId = QStringLiteral("0001");
const QString kLastId = QStringLiteral("9999");

// The answer without the blanks before and after it (other white space stays).
QString withoutOuterBlanks(const QString& text) {
    qsizetype first = 0;
    qsizetype end = text.size();
    while (first < end && text[first] == u' ')
        ++first;
    while (end > first && text[end - 1] == u' ')
        --end;
    return text.mid(first, end - first);
}

} // namespace

QString penIdFromAnswer(const QString& answer) {
    if (answer.isEmpty())
        return {};
    const QString trimmed = withoutOuterBlanks(answer);
    if (trimmed.isEmpty())
        return kFirstId;
    const double value = leadingNumber(trimmed);
    if (!(value >= 1)) // also a value that is no number
        return kFirstId;
    if (value > 9999)
        return kLastId;
    // The checks above leave 1 to 9999, so the cast cannot overflow and rounding stays within four
    // digits: 41.5 gives 42 and then "0042", while 9999 stays 9999.
    const int rounded = static_cast<int>(std::floor(value + 0.5)); // halves upward
    return QStringLiteral("%1").arg(rounded, 4, 10, QLatin1Char('0'));
}

QString OppgiId(Services& services) {
    const QString answer =
        services.dialogs.inputBox(QStringLiteral("Oppgi et ID nummer for pennen (1 til 9999)"),
                                  QStringLiteral("Initiering av Penn"), kFirstId);
    services.pump.processPending();
    return penIdFromAnswer(answer);
}

} // namespace velkar
