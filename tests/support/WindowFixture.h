#pragma once

#include "common/VirtualTime.h"
#include "shell/Startup.h"
#include "shell/frmDataInn.h"
#include "tests/support/Fakes.h"

#include <QTemporaryDir>

#include <memory>

namespace velkar::test {

// A main window on virtual time with scripted dialogs, a settings store and an application
// folder of its own (both in a fresh temporary folder), and the pen devices the test hands in
// (recording fakes by default).
struct WindowFixture {
    explicit WindowFixture(PenLink* link = nullptr, PenLoader* loader = nullptr)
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

    // Builds the window and runs its load step (which shows it).
    frmDataInn& load() {
        window = std::make_unique<frmDataInn>(services);
        Form_Load(*window);
        return *window;
    }
    // Builds the window without running the load step.
    frmDataInn& build() {
        window = std::make_unique<frmDataInn>(services);
        return *window;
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
    std::unique_ptr<frmDataInn> window;
};

} // namespace velkar::test
