#pragma once

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>
#include <QTemporaryDir>

namespace velkar::test {

// Points HOME and the XDG folders at a fresh temporary folder named after `prefix`, removed
// when the process ends, and sets the Norwegian locale for the C library and Qt, before any Qt
// object exists. The tests and the benchmarks both start this way, so neither ever reads or
// writes a real user's settings or files. Returns the folder.
inline QString isolateHome(const QString& prefix) {
    static QTemporaryDir folder(QDir::tempPath() + u'/' + prefix + QStringLiteral("-XXXXXX"));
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
    qputenv("LC_ALL", "nb_NO.UTF-8");
    return home;
}

} // namespace velkar::test
