#include "devices/controls/ControlsDock.h"

namespace velkar {

bool virtualPenChosen(bool optionGiven, const QString& environmentValue,
                      const QString& settingValue) {
    if (optionGiven)
        return true;
    const QString chosen =
        environmentValue.trimmed().isEmpty() ? settingValue.trimmed() : environmentValue.trimmed();
    return chosen.compare(QStringLiteral("virtual"), Qt::CaseInsensitive) == 0;
}

} // namespace velkar
