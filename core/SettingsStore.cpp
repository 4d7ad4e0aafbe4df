#include "core/SettingsStore.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QStandardPaths>
#include <QStringDecoder>

#include <functional>
#include <optional>
#include <utility>

namespace velkar {
namespace {

// QSettings would read "a/b" as a nested key; a section or key is one level of the address, so
// its separators (and "%", to keep the encoding reversible) are percent-encoded. Everything else
// is left to QSettings' own escaping, so a section written by hand as "[Leverandør]" is found.
QString plainName(const QString& name) {
    QString plain;
    plain.reserve(name.size());
    for (const QChar c : name) {
        if (c == u'%' || c == u'/' || c == u'\\')
            plain += u'%' + QString::number(c.unicode(), 16).toUpper().rightJustified(2, u'0');
        else
            plain += c;
    }
    return plain;
}

// The name that plainName() was given.
QString nameFromPlain(const QString& plain) {
    return QString::fromUtf8(QByteArray::fromPercentEncoding(plain.toUtf8()));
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

int digitValue(QChar c, int base) {
    const int value = c.isDigit() ? c.digitValue()
                      : (c.toLower() >= u'a' && c.toLower() <= u'f')
                          ? c.toLower().unicode() - 'a' + 10
                          : -1;
    return value < base ? value : -1;
}

// The control character that a backslash and `letter` stand for (\n, \t ...), or a null
// character when they stand for none.
QChar controlEscape(QChar letter) {
    static constexpr std::pair<char16_t, char16_t> kEscapes[] = {
        {u'a', u'\a'}, {u'b', u'\b'}, {u'f', u'\f'}, {u'n', u'\n'},
        {u'r', u'\r'}, {u't', u'\t'}, {u'v', u'\v'}};
    for (const auto& [escape, control] : kEscapes) {
        if (letter == escape)
            return QChar(control);
    }
    return {};
}

// One value as written in its line, its INI escapes and quotes resolved: blanks at either end
// belong to the line, not to the value; ';' outside quotes starts a comment.
QString unescapedValue(QStringView raw) {
    raw = raw.trimmed();
    QString text;
    bool quoted = false;
    for (qsizetype i = 0; i < raw.size(); ++i) {
        const QChar c = raw[i];
        if (c == u'"') {
            quoted = !quoted;
        } else if (c == u';' && !quoted) {
            return text.trimmed();
        } else if (c == u'\\' && i + 1 < raw.size()) {
            const QChar next = raw[++i];
            // \x and up to four hexadecimal digits, or up to three octal digits.
            const auto code = [&](int base, int maxDigits) {
                uint value = 0;
                for (int n = 0; n < maxDigits && i + 1 < raw.size(); ++n) {
                    const int digit = digitValue(raw[i + 1], base);
                    if (digit < 0)
                        break;
                    value = value * base + digit;
                    ++i;
                }
                return QChar(char16_t(value));
            };
            if (const QChar control = controlEscape(next); !control.isNull()) {
                text += control;
            } else if (next == u'x') {
                text += code(16, 4);
            } else if (digitValue(next, 8) >= 0) {
                --i;
                text += code(8, 3);
            } else {
                text += next; // \\ \" \' \? and any other: the character itself
            }
        } else {
            text += c;
        }
    }
    return text;
}

// The INI reader takes a value with a comma outside quotes for a list of values ("/srv/a, b"
// becomes "/srv/a" and "b"), and a list has no text. Our own writes quote such values, but a
// hand-edited file need not: the value is then read from its line as it was written. The last
// line of the key counts, as for the INI reader.
std::optional<QString> valueAsWritten(const QString& path, const QString& section,
                                      const QString& key) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QString text = QString::fromUtf8(file.readAll());
    const auto name = [](QStringView escaped) {
        return QString::fromUtf8(QByteArray::fromPercentEncoding(escaped.trimmed().toUtf8()));
    };
    std::optional<QString> found;
    QString current;
    for (const QStringView line : QStringTokenizer(text, u'\n')) {
        const QStringView trimmed = line.trimmed();
        if (trimmed.startsWith(u'[') && trimmed.endsWith(u']')) {
            current = name(trimmed.sliced(1, trimmed.size() - 2));
            continue;
        }
        const qsizetype equals = trimmed.indexOf(u'=');
        if (trimmed.startsWith(u';') || equals < 0 || current != section ||
            name(trimmed.first(equals)) != key)
            continue;
        found = unescapedValue(trimmed.sliced(equals + 1));
    }
    return found;
}

// Before a write: QSettings writes the whole file again, a list with ", " between its items, so
// a hand-edited "/srv/a,b" would come back as "/srv/a, b". Such values are first set to the text
// as written, which QSettings then quotes.
void keepValuesAsWritten(QSettings& store, const QString& path) {
    for (const QString& address : store.allKeys()) {
        if (store.value(address).typeId() != QMetaType::QStringList)
            continue;
        const qsizetype slash = address.indexOf(u'/');
        if (slash < 0)
            continue;
        if (const auto written =
                valueAsWritten(path, address.first(slash), address.sliced(slash + 1)))
            store.setValue(address, *written);
    }
}

// A list (a value the INI reader split at its commas, or a multi-string in the registry) as one
// text.
QString textOf(const QVariant& value) {
    return value.typeId() == QMetaType::QStringList
               ? value.toStringList().join(QStringLiteral(", "))
               : value.toString();
}

// Every address in `store` as its section and key, with the value `valueAt` reads there. A key
// outside any section (only a hand-edited file has one) has an empty section.
QList<SettingsEntry> entriesIn(const QSettings& store,
                               const std::function<QString(const QString& address)>& valueAt) {
    QList<SettingsEntry> found;
    for (const QString& address : store.allKeys()) {
        const qsizetype slash = address.indexOf(u'/');
        found.append({slash < 0 ? QString() : nameFromPlain(address.first(slash)),
                      nameFromPlain(address.sliced(slash + 1)), valueAt(address)});
    }
    return found;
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
    const QString path = filePath(application);
    const QSettings store(path, QSettings::IniFormat);
    const QVariant value = store.value(settingsKey(section, key));
    if (!value.isValid())
        return defaultValue;
    if (value.typeId() == QMetaType::QStringList) {
        if (const auto written = valueAsWritten(path, plainName(section), plainName(key)))
            return *written;
    }
    return value.toString();
}

void IniSettingsStore::LagreInnstilling(const QString& application, const QString& section,
                                        const QString& key, const QString& value) {
    QDir().mkpath(folder_);
    const QString path = filePath(application);
    if (isDamaged(path))
        setDamagedFileAside(path);
    QSettings store(path, QSettings::IniFormat);
    keepValuesAsWritten(store, path);
    store.setValue(settingsKey(section, key), value);
    store.sync(); // written at once, atomically (QSettings saves through a temporary file)
}

QList<SettingsEntry> IniSettingsStore::entries(const QString& application) {
    const QString path = filePath(application);
    const QSettings store(path, QSettings::IniFormat);
    return entriesIn(store, [&](const QString& address) {
        const QVariant value = store.value(address);
        const qsizetype slash = address.indexOf(u'/');
        if (value.typeId() == QMetaType::QStringList && slash >= 0) {
            if (const auto written =
                    valueAsWritten(path, address.first(slash), address.sliced(slash + 1)))
                return *written;
        }
        return textOf(value);
    });
}

#ifdef Q_OS_WIN
const QString RegistrySettingsStore::kDefaultRoot =
    QStringLiteral("HKEY_CURRENT_USER\\Software\\VB and VBA Program Settings");

RegistrySettingsStore::RegistrySettingsStore(QString root) : root_(std::move(root)) {}

QString RegistrySettingsStore::place(const QString& application) const {
    return root_ + u'\\' + plainName(application);
}

QString RegistrySettingsStore::LeseInnstilling(const QString& application, const QString& section,
                                               const QString& key, const QString& defaultValue) {
    const QSettings store(place(application), QSettings::NativeFormat);
    const QVariant value = store.value(settingsKey(section, key));
    return value.isValid() ? value.toString() : defaultValue;
}

// A string value (REG_SZ), as the earlier program wrote them; the registry writes it at once.
void RegistrySettingsStore::LagreInnstilling(const QString& application, const QString& section,
                                             const QString& key, const QString& value) {
    QSettings store(place(application), QSettings::NativeFormat);
    store.setValue(settingsKey(section, key), value);
    store.sync();
}

// Through QSettings, as the values are read and written, so that the sections and keys come back
// as the program named them.
QList<SettingsEntry> RegistrySettingsStore::entries(const QString& application) {
    const QSettings store(place(application), QSettings::NativeFormat);
    return entriesIn(store, [&](const QString& address) { return textOf(store.value(address)); });
}
#endif

} // namespace velkar
