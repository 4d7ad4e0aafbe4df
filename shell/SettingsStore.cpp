#include "shell/SettingsStore.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QStandardPaths>
#include <QStringDecoder>

namespace velkar {
namespace {

// QSettings would read "a/b" as a nested key and treat some characters specially; a section or
// key is one level of the address, so it is percent-encoded into one plain name.
QString plainName(const QString& name) {
    return QString::fromLatin1(name.toUtf8().toPercentEncoding(" "));
}

QString settingsKey(const QString& section, const QString& key) {
    return plainName(section) + u'/' + plainName(key);
}

// The INI reader accepts almost anything, so a file of random bytes would be read as a few odd
// keys and then rewritten without them. A settings file is text: NUL bytes or text that is not
// UTF-8 mean it was damaged.
bool isDamaged(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QByteArray bytes = file.readAll();
    if (bytes.contains('\0'))
        return true;
    QStringDecoder utf8(QStringDecoder::Utf8);
    [[maybe_unused]] const QString text = utf8(bytes);
    return utf8.hasError() || QSettings(path, QSettings::IniFormat).status() != QSettings::NoError;
}

// A file that cannot be parsed is kept under a name of its own rather than overwritten, so the
// user can still look at what it held; the store then starts a fresh file.
void setDamagedFileAside(const QString& path) {
    const QString stamp = QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    QString aside = path + QStringLiteral(".damaged-") + stamp;
    for (int n = 2; QFileInfo::exists(aside); ++n)
        aside = path + QStringLiteral(".damaged-") + stamp + u'-' + QString::number(n);
    QFile::rename(path, aside);
}

} // namespace

IniSettingsStore::IniSettingsStore(QString folder) : folder_(std::move(folder)) {
    if (folder_.isEmpty())
        folder_ = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
                  QStringLiteral("/Velkar");
}

QString IniSettingsStore::filePath(const QString& application) const {
    return folder_ + u'/' + plainName(application) + QStringLiteral(".ini");
}

QString IniSettingsStore::LeseInnstilling(const QString& application, const QString& section,
                                          const QString& key, const QString& defaultValue) {
    // Reading never writes: a damaged or unreadable file simply reads as the defaults.
    const QSettings store(filePath(application), QSettings::IniFormat);
    const QVariant value = store.value(settingsKey(section, key));
    return value.isValid() ? value.toString() : defaultValue;
}

void IniSettingsStore::LagreInnstilling(const QString& application, const QString& section,
                                        const QString& key, const QString& value) {
    QDir().mkpath(folder_);
    const QString path = filePath(application);
    if (isDamaged(path))
        setDamagedFileAside(path);
    QSettings store(path, QSettings::IniFormat);
    store.setValue(settingsKey(section, key), value);
    store.sync(); // written at once, atomically (QSettings saves through a temporary file)
}

} // namespace velkar
