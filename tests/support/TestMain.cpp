#include "tests/support/TestMain.h"

#include "tests/support/IsolatedHome.h"

#include <QLocale>

namespace velkar::test {

QString isolateEnvironment() {
    const QString home = isolateHome(QStringLiteral("velkar-test"));
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("LANG", "nb_NO.UTF-8");
    QLocale::setDefault(QLocale(QLocale::NorwegianBokmal, QLocale::Norway));
    return home;
}

} // namespace velkar::test
