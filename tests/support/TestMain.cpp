#include "tests/support/TestMain.h"

#include <QDir>
#include <QLocale>
#include <QTemporaryDir>

namespace velkar::test {

QString isolateEnvironment() {
    // Removed again when the test binary ends.
    static QTemporaryDir folder(QDir::tempPath() + QStringLiteral("/velkar-test-XXXXXX"));
    const QString home = folder.path();
    const auto set = [&](const char* name, const QString& sub) {
        const QString path = sub.isEmpty() ? home : home + u'/' + sub;
        QDir().mkpath(path);
        qputenv(name, path.toLocal8Bit());
    };
    set("HOME", {});
    set("XDG_CONFIG_HOME", QStringLiteral(".config"));
    set("XDG_DATA_HOME", QStringLiteral(".local/share"));
    set("XDG_CACHE_HOME", QStringLiteral(".cache"));
    set("XDG_STATE_HOME", QStringLiteral(".local/state"));
    set("XDG_RUNTIME_DIR", QStringLiteral("runtime"));
    QFile::setPermissions(home + QStringLiteral("/runtime"),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("LANG", "nb_NO.UTF-8");
    qputenv("LC_ALL", "nb_NO.UTF-8");
    QLocale::setDefault(QLocale(QLocale::NorwegianBokmal, QLocale::Norway));
    return home;
}

} // namespace velkar::test
