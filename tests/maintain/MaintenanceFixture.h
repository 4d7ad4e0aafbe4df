#pragma once

#include "common/FolderPath.h"
#include "devices/virtual/SRecord.h"
#include "devices/virtual/VirtualDock.h"
#include "maintain/LoaderState.h"
#include "maintain/PenType.h"
#include "tests/support/RecordingMaintenanceView.h"
#include "tests/support/ServicesFixture.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <functional>
#include <map>

namespace velkar::test {

// A scripted pen loader on the services of `Fixture` (ServicesFixture, or the window's fixture
// for tests of the window's wiring): the test says what the loader answers to each call and when;
// every call is recorded with the virtual time it was made at.
template <class Fixture> struct ScriptedPen {
    ScriptedPen() : loader(fixture.recordingLoader) {
        loader.onCall = [this](const QString& call) {
            callTimes[call] = time().elapsed();
            const auto reaction = onCall.find(call);
            if (reaction != onCall.end())
                reaction->second();
        };
    }

    VirtualTimeline& time() { return fixture.time; }
    Services& services() { return fixture.services; }
    // The application folder, ending in the separator: the images and the stamped copy live here.
    QString programFolder() const {
        return withTrailingSeparator(fixture.services.executableFolder);
    }

    // A ProgressStatus event `delay` seconds from now.
    void emitAfter(double delay, qint16 percent, qint16 status, const QString& text) {
        time().after(delay, &loader, [this, percent, status, text] {
            emit loader.ProgressStatus(1, percent, status, text);
        });
    }

    // A pen that answers the query with `osAnswer` after 0.8 s and the wake-up with
    // `wakeUpAnswer` after 1.5 s (or never, when `completes` is false).
    void scriptPen(const QString& osAnswer, bool completes = true,
                   const QString& wakeUpAnswer = QStringLiteral("WAKEUP COMPLETE")) {
        onCall[QStringLiteral("QueryOsVersion")] = [this, osAnswer] {
            emitAfter(0.8, 0, 0, osAnswer);
        };
        onCall[QStringLiteral("WakeUp")] = [this, completes, wakeUpAnswer] {
            emitAfter(0.2, 0, 0, QStringLiteral("Vekker pennen"));
            if (completes)
                emitAfter(1.5, 0, 0, wakeUpAnswer);
        };
    }

    // The load's events: {delay after LoadFile, percent, status}.
    struct LoadEvent {
        double at;
        qint16 percent;
        qint16 status;
    };
    void scriptLoad(const QList<LoadEvent>& events) {
        onCall[QStringLiteral("LoadFile")] = [this, events] {
            for (const LoadEvent& event : events)
                emitAfter(event.at, event.percent, event.status,
                          QStringLiteral("Laster %1 %").arg(event.percent));
        };
    }

    // Writes a file into the application folder.
    void putImage(const QString& name, const QByteArray& content) {
        QFile file(programFolder() + name);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(content);
    }
    void putSampleImages() { QVERIFY(writeSampleImages(programFolder())); }

    Fixture fixture;
    RecordingPenLoader& loader;
    std::map<QString, std::function<void()>> onCall;
    std::map<QString, double> callTimes; // the time of each call's last occurrence
};

// The maintenance procedures with a scripted pen loader, reporting to a recording view.
struct ScriptedMaintenance : ScriptedPen<ServicesFixture> {
    ScriptedMaintenance() { followPenLoader(fixture.services, view, loaderState); }

    RecordingMaintenanceView view;
    LoaderState loaderState;
    QString port = QStringLiteral("1"); // as the maintenance page shows it
};

// A pen loader that hands every call on to another one and passes its events back; lets the
// services be built before the virtual pen that needs their timeline.
class ForwardingPenLoader final : public PenLoader {
public:
    void attach(PenLoader& target) {
        target_ = &target;
        connect(&target, &PenLoader::ProgressStatus, this, &PenLoader::ProgressStatus);
    }
    void setPort(qint16 comPort) override { target_->setPort(comPort); }
    void setFileName(const QString& fullPath) override { target_->setFileName(fullPath); }
    void LoadFile() override { target_->LoadFile(); }
    void QueryOsVersion() override { target_->QueryOsVersion(); }
    void WakeUp() override { target_->WakeUp(); }

private:
    PenLoader* target_ = nullptr;
};

// The maintenance procedures with the virtual pen in its dock on port 1 as the loader,
// reporting to a recording view.
struct DockedMaintenance {
    DockedMaintenance() : dock(fixture.time, fixture.time, penFolder.path(), 1.0) {
        forwarder.attach(dock.loader);
        followPenLoader(fixture.services, view, loaderState);
    }

    void setPen(const std::function<void(PenState&)>& change) { QVERIFY(dock.pen.update(change)); }
    Services& services() { return fixture.services; }
    QString programFolder() const {
        return withTrailingSeparator(fixture.services.executableFolder);
    }

    ForwardingPenLoader forwarder;
    ServicesFixture fixture{nullptr, &forwarder};
    QTemporaryDir penFolder;
    VirtualDock dock;
    RecordingMaintenanceView view;
    LoaderState loaderState;
    QString port = QStringLiteral("1"); // as the maintenance page shows it, and the Tag of OPL
};

} // namespace velkar::test
