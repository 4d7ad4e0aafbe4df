#include "tests/support/TestMain.h"

#include "tests/support/IsolatedHome.h"

#include <QFile>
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

void useOffscreenScreen(int width, int height) {
    if (!qEnvironmentVariable("QT_QPA_PLATFORM").startsWith(QLatin1String("offscreen")))
        return;
    const QString path = qEnvironmentVariable("HOME") + QStringLiteral("/offscreen-screen.json");
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        qFatal("cannot write %s", qPrintable(path));
    file.write(
        QStringLiteral(R"({"screens": [{"name": "test", "x": 0, "y": 0, "width": %1, )"
                       R"("height": %2, "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 1}]})")
            .arg(width)
            .arg(height)
            .toUtf8());
    file.close();
    qputenv("QT_QPA_PLATFORM", ("offscreen:configfile=" + path).toLocal8Bit());
}

} // namespace velkar::test
