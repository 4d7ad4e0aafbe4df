// The pen in its dock as the program makes it from the user's settings: the maker's controls are
// given what the user stored for them, a licence key per control, from the section [Dokk] alone.
#include "app/PenDock.h"
#include "common/VirtualTime.h"
#include "core/SettingsStore.h"
#include "tests/support/Fakes.h"
#include "tests/support/TestMain.h"

#include <QDir>
#include <QTemporaryDir>
#include <QTest>

using namespace velkar;

class TestPenDock : public QObject {
    Q_OBJECT
private slots:
    void aLicenceKeyIsReadFromTheDockSection() {
        QTemporaryDir config;
        IniSettingsStore settings(config.path());
        const QString key = QStringLiteral("Lisens.NETOLibCtl.NetoCtl");
        // The same key name in another section is not the dock's.
        settings.LagreInnstilling(kApplicationTitle, QStringLiteral("frmDataInn"), key,
                                  QStringLiteral("FEIL"));
        settings.LagreInnstilling(kApplicationTitle, QStringLiteral("Dokk"), key,
                                  QStringLiteral(" AB C1 "));
        qputenv("VELKAR_DOCK", "controls");
        VirtualTimeline time;
        test::ScriptedDialogs dialogs;

        PenDock dock(false, time, time, dialogs, settings);
        QVERIFY(dock.controls());
        const dock::DockOptions& options = dock.controls()->host.options();
        QCOMPARE(options.licenceKey(QStringLiteral("NETOLibCtl.NetoCtl")), QStringLiteral("AB C1"));
        QCOMPARE(options.licenceKey(QStringLiteral("LoadDllLib_1_1Ctl.LoadDll")), QString());
        QCOMPARE(options.licenceKeyPlace, settings.place(kApplicationTitle));
    }
};

VELKAR_TEST_MAIN(TestPenDock)
#include "test_pen_dock.moc"
