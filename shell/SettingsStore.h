#pragma once

#include <QString>

namespace velkar {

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

    QString filePath(const QString& application) const;

private:
    QString folder_;
};

} // namespace velkar
