// The load step and the window's placement, from the settings a user may have stored.
#include "shell/Twips.h"
#include "tests/support/TestMain.h"
#include "tests/support/WindowFixture.h"

#include <QDir>
#include <QScreen>

using namespace velkar;
using namespace velkar::test;

namespace {

// Runs the load step against settings placed in a test store and checks what the window then
// shows, where it stands and which dialogs came up. Most tests store values through the fixture
// first and then call load, since the settings are read during loading. Others change the built
// window before running Form_Load, or close it and load again from the same store. Positions are
// stored and compared in twips, while the widgets work in pixels.
const QString kSection = QStringLiteral("frmDataInn");

// At 15 twips to the pixel, a 1280 by 800 screen gives 19200 by 12000. The placement rows derive
// their limits from this, so they follow the screen the test runs on.
QSize screenTwips() {
    const QSize px = QGuiApplication::primaryScreen()->geometry().size();
    return QSize(Twips::fromPixels(px.width()), Twips::fromPixels(px.height()));
}

} // namespace

class TestStartup : public QObject {
    Q_OBJECT
private slots:
    void firstRunShowsDefaults() {
        WindowFixture fixture;
        frmDataInn& window = fixture.load();
        QVERIFY(window.isVisible());
        QVERIFY(window.Label12->text().isEmpty());
        QVERIFY(fixture.dialogs.shown.isEmpty());
        QCOMPARE(window.oplTag(), QStringLiteral("0"));
        QCOMPARE(window.oplBackColor(), QColor(255, 0, 0));
        QVERIFY(window.Label7->text().isEmpty());
        QCOMPARE(window.windowTitle(), QStringLiteral("DataInnsamling 1.0.12"));
        QCOMPARE(window.SSTab1->currentIndex(), 0);
        QCOMPARE(window.ProgMappe, fixture.services.executableFolder + u'/');
        // The allowance covers both axes together. 200 and 500 twips are not whole pixels: 13 and
        // 33 pixels give 195 and 495, which is 10 twips off in sum.
        QVERIFY(
            (window.twipsGeometry(window.Frame13).topLeft() - QPoint(200, 500)).manhattanLength() <=
            15);
        QCOMPARE(window.frameGeometry().topLeft(), QPoint(0, 0));
        // The result panel before the first fetch: captions and three empty values.
        QCOMPARE(window.Label5[0]->text(), QStringLiteral("DataPenn "));
        // Only these three indexes hold results; the other labels in the array are captions.
        for (int index : {3, 5, 6})
            QVERIFY(window.Label5[index]->text().isEmpty());
        QVERIFY(window.Frame1->isVisible());
        QCOMPARE(window.List1Items->count(), 0);
    }

    void notesAreExact() {
        WindowFixture fixture;
        frmDataInn& window = fixture.load();
        const QString os = window.Label13[0]->text();
        QCOMPARE(os.split(QStringLiteral("\r\n")).size(), 12);
        // The trailing blanks belong to the expected text, so trimming the note would fail here.
        QVERIFY(os.endsWith(QStringLiteral("overføres!     ")));
        QVERIFY(os.startsWith(QStringLiteral("MERK!\r\n\r\nOverføres nytt OS,\r\n")));
        const QString program = window.Label4->text();
        QCOMPARE(program.split(QStringLiteral("\r\n")).size(), 11);
        QVERIFY(program.contains(QStringLiteral("\r\n settes lik de 4 siste \r\n")));
        QVERIFY(program.contains(QStringLiteral("\r\nOppstår det feil ved overføring av \r\n")));
        QVERIFY(program.endsWith(QStringLiteral("før overføring prøves på nytt.")));
    }

    // The tag keeps the stored text unchanged whatever it holds. Colour and label depend on
    // whether that text begins with a number: "abc" stays in the tag but gives red and an empty
    // label.
    void portState_data() {
        QTest::addColumn<QString>("stored"); // "<none>": nothing stored
        QTest::addColumn<QString>("tag");
        QTest::addColumn<QColor>("colour");
        QTest::addColumn<QString>("shown");
        QTest::newRow("nothing stored") << "<none>"
                                        << "0" << QColor(255, 0, 0) << "";
        QTest::newRow("port 3") << "3"
                                << "3" << QColor(0, 255, 0) << "3";
        QTest::newRow("not a number") << "abc"
                                      << "abc" << QColor(255, 0, 0) << "";
        // Leading blanks and trailing letters do not spoil the number, and the label shows the
        // text as stored, not the 7 read from it.
        QTest::newRow("leading number") << " 7x"
                                        << " 7x" << QColor(0, 255, 0) << " 7x";
    }
    void portState() {
        QFETCH(QString, stored);
        QFETCH(QString, tag);
        QFETCH(QColor, colour);
        QFETCH(QString, shown);
        WindowFixture fixture;
        // The marker row writes nothing, so loading has to fall back to its default. Storing an
        // empty string instead would test a different case.
        if (stored != QStringLiteral("<none>"))
            fixture.store(QStringLiteral("DataPenner"), QStringLiteral("OPLPort"), stored);
        frmDataInn& window = fixture.load();
        QCOMPARE(window.oplTag(), tag);
        QCOMPARE(window.oplBackColor(), colour);
        QCOMPARE(window.Label7->text(), shown);
    }

    void dataFolderProbe_data() {
        QTest::addColumn<QString>("folder"); // relative to the fixture's folder; "" none stored
        QTest::addColumn<bool>("message");
        QTest::newRow("blanks only: no probe") << "   " << false;
        QTest::newRow("writable") << "data" << false;
        // Both spellings of the folder must lead to the same probe file, which the last check
        // looks for under data.
        QTest::newRow("writable, trailing separator") << "data/" << false;
        QTest::newRow("missing folder") << "missing" << true;
        QTest::newRow("a file where the folder should be") << "plainfile" << true;
    }
    void dataFolderProbe() {
        QFETCH(QString, folder);
        QFETCH(bool, message);
        WindowFixture fixture;
        QDir().mkpath(fixture.path(QStringLiteral("data")));
        QFile plain(fixture.path(QStringLiteral("plainfile")));
        QVERIFY(plain.open(QIODevice::WriteOnly));
        plain.close();
        // A probe file left from an earlier run is gone after start-up too.
        QFile old(fixture.path(QStringLiteral("data/TestingSQLZLM.txt")));
        QVERIFY(old.open(QIODevice::WriteOnly));
        old.close();
        // Blanks go into the store as they are. Joined to the fixture's path they would name a
        // location and no longer test the case without a probe.
        const QString stored = folder.trimmed().isEmpty() ? folder : fixture.path(folder);
        fixture.store(kSection, QStringLiteral("ZLMMappe"), stored);
        bool visibleDuringMessage = true;
        // The callback runs while load is still under way, before the test has its window
        // reference, so it reaches the window through the fixture.
        fixture.dialogs.onShow = [&] {
            visibleDuringMessage = fixture.window->isVisible();
        };

        frmDataInn& window = fixture.load();
        QCOMPARE(window.Label12->text(), stored);
        if (message) {
            // Comparing the whole list also proves that the message came exactly once.
            QCOMPARE(fixture.dialogs.texts(),
                     QStringList{QStringLiteral("Har ikke tilgang til ZLM Mappen: ") + stored});
            QCOMPARE(fixture.dialogs.shown.first().kind, QStringLiteral("message"));
            QVERIFY(!visibleDuringMessage); // shown before the window
        } else {
            QVERIFY(fixture.dialogs.shown.isEmpty());
        }
        QVERIFY(window.isVisible());
        // Only rows with a successful probe can expect the old file to be gone. With blanks
        // nothing is probed, and the failing rows point to a place other than data.
        if (!folder.trimmed().isEmpty() && !message)
            QVERIFY(!QFileInfo::exists(fixture.path(QStringLiteral("data/TestingSQLZLM.txt"))));
    }

    void placement_data() {
        const QSize screen = screenTwips();
        QTest::addColumn<QString>("left");
        QTest::addColumn<QString>("top");
        QTest::addColumn<QPoint>("expected"); // twips; -1: the layout's edge stays
        QTest::newRow("stored edges") << "1440"
                                      << "720" << QPoint(1440, 720);
        QTest::newRow("negative left") << "-60"
                                       << "720" << QPoint(0, 720);
        // One pixel past the height, 12015 on a screen 12000 high, sends the window to the top
        // edge, not to the nearest place that fits.
        QTest::newRow("top below the screen")
            << "1440" << QString::number(screen.height() + 15) << QPoint(1440, 0);
        // An edge equal to the extent is kept; only a larger one is reset.
        QTest::newRow("left exactly the screen's width")
            << QString::number(screen.width()) << "0" << QPoint(screen.width(), 0);
        QTest::newRow("left not a number") << "abc"
                                           << "720" << QPoint(-1, 720);
        // The screen is wider than high: an edge between the two extents tells which one it was
        // checked against.
        QVERIFY(screen.width() > screen.height() + 1440);
        // On the 19200 by 12000 screen this is 12720: too far down for a top edge, yet valid as a
        // left edge. Swapping the two extents in the check would fail both rows below.
        const int between = screen.height() + 720;
        QTest::newRow("top below the screen, within its width")
            << "1440" << QString::number(between) << QPoint(1440, 0);
        QTest::newRow("left beyond the screen's height, on the screen")
            << QString::number(between) << "720" << QPoint(between, 720);
    }
    void placement() {
        QFETCH(QString, left);
        QFETCH(QString, top);
        QFETCH(QPoint, expected);
        WindowFixture fixture;
        fixture.store(kSection, QStringLiteral("Left"), left);
        fixture.store(kSection, QStringLiteral("Top"), top);
        frmDataInn& window = fixture.build();
        // The window must be moved before Form_Load runs, which is why this test uses build. 300
        // twips is 20 whole pixels and matches no expected edge, so an untouched left edge can be
        // recognised.
        window.move(Twips::toPixels(300), Twips::toPixels(300)); // the layout's place
        Form_Load(window);
        const QPoint place(Twips::fromPixels(window.frameGeometry().x()),
                           Twips::fromPixels(window.frameGeometry().y()));
        QCOMPARE(place.x(), expected.x() < 0 ? 300 : expected.x());
        QCOMPARE(place.y(), expected.y());
    }

    void closingSavesThePlaceForTheNextStart() {
        WindowFixture fixture;
        frmDataInn& window = fixture.load();
        window.move(Twips::toPixels(1440), Twips::toPixels(720));
        // Taken before closing, to show that the next start restores the place and leaves the size
        // the same.
        const QSize size = window.size();
        window.close();
        QCOMPARE(fixture.stored(kSection, QStringLiteral("Left")), QStringLiteral("1440"));
        QCOMPARE(fixture.stored(kSection, QStringLiteral("Top")), QStringLiteral("720"));
        frmDataInn& next = fixture.load();
        QCOMPARE(next.frameGeometry().topLeft(),
                 QPoint(Twips::toPixels(1440), Twips::toPixels(720)));
        QCOMPARE(next.size(), size);
    }
};

// The screen must be clearly wider than high, or the precondition in placement_data fails.
VELKAR_TEST_MAIN_ON_SCREEN(TestStartup, 1280, 800)
#include "test_startup.moc"
