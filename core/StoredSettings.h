#pragma once

#include "common/Dialogs.h"
#include "core/SettingsStore.h"

namespace velkar {

// The two settings that every way of fetching reads, the window and the command line alike, and
// that the maintenance page writes: the dock's port ([DataPenner] OPLPort, "0" when none is set)
// and the data folder ([frmDataInn] ZLMMappe, empty when none is chosen).
inline QString storedPort(SettingsStore& settings) {
    return settings.LeseInnstilling(kApplicationTitle, QStringLiteral("DataPenner"),
                                    QStringLiteral("OPLPort"), QStringLiteral("0"));
}
inline void storePort(SettingsStore& settings, const QString& port) {
    settings.LagreInnstilling(kApplicationTitle, QStringLiteral("DataPenner"),
                              QStringLiteral("OPLPort"), port);
}
inline QString storedDataFolder(SettingsStore& settings) {
    return settings.LeseInnstilling(kApplicationTitle, QStringLiteral("frmDataInn"),
                                    QStringLiteral("ZLMMappe"), QString());
}
inline void storeDataFolder(SettingsStore& settings, const QString& folder) {
    settings.LagreInnstilling(kApplicationTitle, QStringLiteral("frmDataInn"),
                              QStringLiteral("ZLMMappe"), folder);
}

} // namespace velkar
