#pragma once

#include "common/VirtualTime.h"
#include "core/Services.h"
#include "tests/support/Fakes.h"

#include <QDir>
#include <QTemporaryDir>

namespace velkar::test {

// The services of the procedures on virtual time, with scripted dialogs, a settings store and an
// application folder of their own (both in a fresh temporary folder), and the pen devices the test
// hands in (recording fakes by default). Enough for a procedure that is tested without a window.
struct ServicesFixture {
    explicit ServicesFixture(PenLink* link = nullptr, PenLoader* loader = nullptr)
        : settings(folder.filePath(QStringLiteral("config"))),
          services{time,
                   time,
                   dialogs,
                   settings,
                   link ? *link : recordingLink,
                   loader ? *loader : recordingLoader,
                   folder.filePath(QStringLiteral("program"))} {
        QDir().mkpath(services.executableFolder);
    }

    void store(const QString& section, const QString& key, const QString& value) {
        settings.LagreInnstilling(kApplicationTitle, section, key, value);
    }
    QString stored(const QString& section, const QString& key) {
        return settings.LeseInnstilling(kApplicationTitle, section, key, QStringLiteral("<none>"));
    }
    QString path(const QString& name) const { return folder.filePath(name); }

    QTemporaryDir folder;
    VirtualTimeline time;
    ScriptedDialogs dialogs;
    IniSettingsStore settings;
    RecordingPenLink recordingLink;
    RecordingPenLoader recordingLoader;
    Services services;
};

} // namespace velkar::test
