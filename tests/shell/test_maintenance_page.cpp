// The maintenance page's wiring: its buttons reach the procedures with the port where each
// reads it (the OS-version query from the Tag of OPL, the transfers from Label7), and the window
// shows what the procedures report (Label3, Bar, its enabled state and the busy pointer).
#include "maintain/MaintenanceView.h"
#include "shell/Handlers.h"
#include "tests/maintain/MaintenanceFixture.h"
#include "tests/support/TestMain.h"
#include "tests/support/WindowFixture.h"

using namespace velkar;
using namespace velkar::test;

namespace {

// The maintenance page of a loaded window on a scripted pen loader, the port 1 in Label7.
struct MaintenancePage : ScriptedPen<WindowFixture> {
    MaintenancePage() : window(fixture.load()), loaderState(connectMaintenance(window)) {
        window.Label7->setText(QStringLiteral("1"));
    }

    frmDataInn& window;
    LoaderState& loaderState; // owned by the window
};

// The window's state as the user meets it: enabled or not, busy pointer or not.
struct WindowState {
    bool enabled;
    bool busy;
    bool operator==(const WindowState&) const = default;
};
WindowState stateOf(const frmDataInn& window) {
    return {window.isEnabled(), window.isBusyPointer()};
}
constexpr WindowState kGivenBack{true, false};

char* toString(const WindowState& state) {
    return qstrdup(
        QStringLiteral("enabled=%1 busy=%2").arg(state.enabled).arg(state.busy).toLatin1());
}

} // namespace

class TestMaintenancePage : public QObject {
    Q_OBJECT
private slots:
    // The procedures' reports are only recorded in their own tests: here the window shows them.
    void reportsShowOnThePage() {
        WindowFixture fixture;
        frmDataInn& window = fixture.load();
        MaintenanceView& view = window;
        QVERIFY(window.Bar->isHidden());
        view.loaderStatusChanged(QStringLiteral("LBB V02.37"), LoaderStatusFrom::Loader);
        QCOMPARE(window.Label3->text(), QStringLiteral("LBB V02.37"));
        view.loaderStatusChanged(QStringLiteral("Vennligst vent, pennen initieres."),
                                 LoaderStatusFrom::Transfer);
        QCOMPARE(window.Label3->text(), QStringLiteral("Vennligst vent, pennen initieres."));
        view.loaderStatusChanged({}, LoaderStatusFrom::Detection);
        QVERIFY(window.Label3->text().isEmpty());
        view.loadStarting();
        QVERIFY(!window.Bar->isHidden());
        view.transferProgressChanged(42);
        QCOMPARE(window.Bar->value(), 42);
        view.enableInput(false);
        view.showBusy(true);
        QCOMPARE(stateOf(window), (WindowState{false, true}));
        view.enableInput(true);
        view.showBusy(false);
        QCOMPARE(stateOf(window), kGivenBack);
    }

    void osVersionButtonSendsTheQuery_data() {
        QTest::addColumn<QString>("tag");
        QTest::addColumn<QString>("port");
        QTest::newRow("port 3") << "3"
                                << "Port=3";
        QTest::newRow("no port") << "0"
                                 << "Port=0";
        QTest::newRow("empty") << ""
                               << "Port=0";
        QTest::newRow("not a number") << "abc"
                                      << "Port=0";
        QTest::newRow("beyond 16 bits") << "70000"
                                        << "Port=0";
    }
    void osVersionButtonSendsTheQuery() {
        QFETCH(QString, tag);
        QFETCH(QString, port);
        MaintenancePage pen;
        pen.window.setOplTag(tag);
        pen.window.Command4->click();
        QCOMPARE(pen.loader.calls, QStringList({port, "QueryOsVersion"}));
        QCOMPARE(pen.time().elapsed(), 0.0);
        QVERIFY(pen.window.isEnabled());
        QVERIFY(!pen.window.isBusyPointer());
        QVERIFY(!pen.window.services().longOperationRunning);
    }

    void osButtonAsksFirst_data() {
        QTest::addColumn<bool>("yes");
        QTest::newRow("Nei") << false;
        QTest::newRow("Ja") << true;
    }
    void osButtonAsksFirst() {
        QFETCH(bool, yes);
        MaintenancePage pen;
        pen.putSampleImages();
        pen.scriptPen(QStringLiteral("LBB V02.37"));
        pen.scriptLoad({{1, 100, 1000}});
        pen.window.Bar->setValue(40);
        pen.fixture.dialogs.yesNoAnswers.enqueue(yes);
        pen.window.Command3->click();
        QCOMPARE(pen.fixture.dialogs.shown.size(), 1);
        QCOMPARE(pen.fixture.dialogs.shown[0].kind, QStringLiteral("yesno"));
        QCOMPARE(pen.fixture.dialogs.shown[0].text,
                 QStringLiteral("Er du sikker på at det skal overføres nytt OS?\r\n"
                                "Alle data i pennen vil gå tapt!"));
        if (yes) {
            QVERIFY(pen.loader.calls.contains("FileName=" + pen.window.ProgMappe + "LBBV0237.S32"));
        } else {
            QVERIFY(pen.loader.calls.isEmpty());
            QCOMPARE(pen.window.Bar->value(), 40);
        }
        QCOMPARE(stateOf(pen.window), kGivenBack);
    }

    void programButtonAsksOnlyForTheId() {
        MaintenancePage pen;
        pen.putSampleImages();
        pen.scriptPen(QStringLiteral("LBB V02.37"));
        pen.scriptLoad({{1, 100, 1000}});
        pen.fixture.dialogs.inputAnswers.enqueue(QStringLiteral("9"));
        pen.window.Command1->click();
        QCOMPARE(pen.fixture.dialogs.shown.size(), 1);
        QCOMPARE(pen.fixture.dialogs.shown[0].kind, QStringLiteral("input"));
        QVERIFY(pen.loader.calls.contains("LoadFile"));
    }

    // While the type detection waits with the window enabled, no click starts a second
    // operation on the pen.
    void clicksDuringDetectionStartNothing() {
        MaintenancePage pen;
        pen.putSampleImages();
        pen.scriptPen(QStringLiteral("LBB V02.37"));
        pen.scriptLoad({{1, 100, 1000}});
        pen.fixture.dialogs.inputAnswers.enqueue(QStringLiteral("9"));
        pen.time().after(0.3, nullptr, [&] {
            QVERIFY(pen.window.isEnabled());
            pen.window.Command1->click();
            pen.window.Command3->click();
            pen.window.Command4->click();
        });
        pen.window.Command1->click();
        QCOMPARE(pen.loader.calls.count("QueryOsVersion"), 1);
        QCOMPARE(pen.loader.calls.count("WakeUp"), 1);
        QCOMPARE(pen.fixture.dialogs.shown.size(), 1); // the ID prompt, no OS question
        QVERIFY(!pen.window.services().longOperationRunning);
    }
};

VELKAR_TEST_MAIN(TestMaintenancePage)
#include "test_maintenance_page.moc"
