#pragma once

#include <QList>
#include <QString>

namespace velkar {

// One stored value with its address within an application's settings.
struct SettingsEntry {
    QString section;
    QString key;
    QString value;
    friend bool operator==(const SettingsEntry&, const SettingsEntry&) = default;
};

// The per-user settings store: text values addressed by application name, section and key.
class SettingsStore {
public:
    virtual ~SettingsStore() = default;
    // The text stored at the address, or `defaultValue` when nothing is stored there.
    virtual QString LeseInnstilling(const QString& application, const QString& section,
                                    const QString& key, const QString& defaultValue) = 0;
    // Stores the value at once; a failing write is swallowed (the callers have no report for it).
    virtual void LagreInnstilling(const QString& application, const QString& section,
                                  const QString& key, const QString& value) = 0;
    // Everything stored for the application, by section and key, each value as
    // LeseInnstilling reads it; for a report of what the program was set to.
    virtual QList<SettingsEntry> entries(const QString& application) = 0;
};

// Backed by one INI file per application name in the user's configuration folder
// ($XDG_CONFIG_HOME/Velkar/<application>.ini), one group per section.
class IniSettingsStore final : public SettingsStore {
public:
    // `folder` empty: the user's configuration folder.
    explicit IniSettingsStore(QString folder = {});

    QString LeseInnstilling(const QString& application, const QString& section, const QString& key,
                            const QString& defaultValue) override;
    void LagreInnstilling(const QString& application, const QString& section, const QString& key,
                          const QString& value) override;
    QList<SettingsEntry> entries(const QString& application) override;

    QString filePath(const QString& application) const;
    // Where the user finds the application's settings: the file.
    QString place(const QString& application) const { return filePath(application); }

private:
    QString folder_;
};

#ifdef Q_OS_WIN
// Backed by the registry where programs of this kind keep their settings, string values under
// HKEY_CURRENT_USER\Software\VB and VBA Program Settings\<application>\<section>\<key>: a
// workstation that ran the earlier program keeps its port and data folder.
class RegistrySettingsStore final : public SettingsStore {
public:
    static const QString kDefaultRoot;
    // `root`: the key the applications' keys lie under (tests give one of their own).
    explicit RegistrySettingsStore(QString root = kDefaultRoot);

    QString LeseInnstilling(const QString& application, const QString& section, const QString& key,
                            const QString& defaultValue) override;
    void LagreInnstilling(const QString& application, const QString& section, const QString& key,
                          const QString& value) override;
    QList<SettingsEntry> entries(const QString& application) override;

    // Where the user finds the application's settings: its registry key.
    QString place(const QString& application) const;

private:
    QString root_;
};

// The store of the user's settings on this platform.
using UserSettingsStore = RegistrySettingsStore;
#else
using UserSettingsStore = IniSettingsStore;
#endif

} // namespace velkar
