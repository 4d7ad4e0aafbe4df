#include "devices/controls/ControlsDock.h"

namespace velkar {

bool controlsDockChosen(const QString& environmentValue, const QString& settingValue) {
    const QString chosen =
        environmentValue.trimmed().isEmpty() ? settingValue.trimmed() : environmentValue.trimmed();
    return chosen.compare(QStringLiteral("controls"), Qt::CaseInsensitive) == 0;
}

} // namespace velkar
