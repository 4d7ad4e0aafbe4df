// The window against its map: every control by name, with its text, kind and place in twips.
#include "tests/support/TestMain.h"
#include "tests/support/WindowFixture.h"

using namespace velkar;
using namespace velkar::test;

// Compares the built window with a table of its controls, then checks window flags, fonts, focus
// order, stacking and resizing. Each test makes its own fixture, so no state passes between them.
// Those concerned with the bare layout use build, while those that depend on the load step or on a
// shown window use load. Sizes are compared in twips, mostly with one pixel of slack for rounding.
class TestWindow : public QObject {
    Q_OBJECT
private slots:
    void controlsFollowTheMap_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QRect>("twips");
        // The name serves both as the row's label and as the object name to search for. Texts are
        // decoded as UTF-8 because some hold letters beyond ASCII, as in "Overfør  OS".
        const auto row = [](const char* name, const char* kind, const char* text, QRect r) {
            QTest::newRow(name) << QString::fromLatin1(name) << QString::fromLatin1(kind)
                                << QString::fromUtf8(text) << r;
        };
        row("OPL", "QPushButton", "Hent Data fra OPL 972X", {240, 405, 2745, 345});
        row("Label9", "QLabel", "", {4005, 450, 5055, 255});
        row("Bar1", "QProgressBar", "", {135, 11295, 9000, 255});
        row("Frame1", "QGroupBox", "Resultater", {135, 11565, 8925, 840});
        // Places inside a frame count from that frame, so these labels have top 360 although
        // Frame1 starts at 11565. The indexes do not follow the screen: from left to right they
        // run 0, 2, 3, 4, 5, 1, 6.
        row("Label5_0", "QLabel", "DataPenn ", {135, 360, 1275, 300});
        row("Label5_2", "QLabel", "ID Nummer:", {1440, 360, 1155, 300});
        row("Label5_3", "QLabel", "", {2640, 360, 855, 300});
        row("Label5_4", "QLabel", "Batteri Volt:", {3840, 360, 1155, 300});
        row("Label5_5", "QLabel", "", {5040, 360, 855, 300});
        row("Label5_1", "QLabel", "Antall Koder: ", {6540, 360, 1275, 300});
        row("Label5_6", "QLabel", "", {7860, 360, 855, 300});
        row("Frame3", "QGroupBox", "Opticon OPL 9725", {120, 1320, 6045, 9150});
        row("Frame12", "QGroupBox", "Lagre Data fra penn i Mappen:", {120, 480, 5775, 675});
        row("Label12", "QLabel", "", {180, 240, 4935, 315});
        row("Command17", "QPushButton", "::", {5280, 240, 375, 315});
        row("Image3", "QLabel", "", {180, 1920, 2190, 1365});
        row("Label6_0", "QLabel", "Dokk koblet til Port nr:", {2940, 2400, 1860, 285});
        row("Label7", "QLabel", "", {4620, 2340, 330, 285});
        row("Command4", "QPushButton", "Vis Pennens OS Versjon", {180, 3240, 1995, 330});
        row("Frame4", "QGroupBox", "Operativ System", {120, 3660, 2805, 4395});
        row("Command3", "QPushButton", "Overfør  OS", {135, 3960, 2535, 330});
        row("Frame5", "QGroupBox", "KVT Program", {3060, 3660, 2805, 4395});
        row("Label13_1", "QLabel", "MERK!", {90, 540, 2625, 285});
        row("Label4", "QLabel", "", {90, 990, 2625, 2355});
        row("Command1", "QPushButton", "Overfør Program", {120, 3960, 2490, 330});
        row("Bar", "QProgressBar", "", {120, 8160, 5775, 195});
        row("Label3", "QLabel", "", {120, 8340, 5775, 765});
        row("Label13_0", "QLabel", "", {90, 540, 2625, 2400});
        row("Drive1", "QComboBox", "", {120, 420, 5475, 315});
        row("Dir1", "QListWidget", "", {120, 840, 5475, 6390});
        row("Command18", "QPushButton", "OK", {480, 7380, 1275, 255});
        row("Command19", "QPushButton", "Avbryt", {3900, 7380, 1215, 255});
    }
    void controlsFollowTheMap() {
        QFETCH(QString, name);
        QFETCH(QString, kind);
        QFETCH(QString, text);
        QFETCH(QRect, twips);
        WindowFixture fixture;
        // Loading would break the table: it fills Label13_0 and Label4 with their notes, while the
        // rows expect both to be empty.
        frmDataInn& window = fixture.build();
        auto* control = window.findChild<QWidget*>(name);
        // Ends the row here when the name is not found, since the lines below use the pointer.
        QVERIFY2(control, qPrintable(name));
        // A subclass of the listed kind passes too.
        QVERIFY(control->inherits(kind.toLatin1()));
        // Text is compared only for labels, buttons and group boxes. For the progress bars, the
        // combo box and the list, the text column has no effect.
        if (auto* label = qobject_cast<QLabel*>(control))
            QCOMPARE(label->text(), text);
        if (auto* button = qobject_cast<QPushButton*>(control))
            QCOMPARE(button->text(), text);
        if (auto* frame = qobject_cast<QGroupBox*>(control))
            QCOMPARE(frame->title(), text);
        // One pixel is 15 twips at 96 dpi; the map's places survive the conversion to it.
        const QRect actual = window.twipsGeometry(control);
        // Each of the four numbers is judged alone: one pixel off passes, two pixels (30 twips)
        // fail.
        QVERIFY2(qAbs(actual.x() - twips.x()) <= 15 && qAbs(actual.y() - twips.y()) <= 15 &&
                     qAbs(actual.width() - twips.width()) <= 15 &&
                     qAbs(actual.height() - twips.height()) <= 15,
                 qPrintable(QStringLiteral("%1 at %2,%3 %4x%5")
                                .arg(name)
                                .arg(actual.x())
                                .arg(actual.y())
                                .arg(actual.width())
                                .arg(actual.height())));
    }

    void windowIsFixedWithTwoTabsAndNoAccessKeys() {
        WindowFixture fixture;
        frmDataInn& window = fixture.load();
        // 9372 / 15 is 624.8, rounded to 625 pixels or 9375 twips; 12744 / 15 is 849.6, rounded to
        // 850 pixels or 12750.
        QCOMPARE(window.clientTwips(), QSize(9375, 12750)); // 9372 x 12744 to the nearest pixel
        QCOMPARE(window.minimumSize(), window.maximumSize());
        const Qt::WindowFlags flags = window.windowFlags();
        QVERIFY(!(flags & Qt::WindowMinimizeButtonHint));
        QVERIFY(!(flags & Qt::WindowMaximizeButtonHint));
        QVERIFY(flags & Qt::WindowCloseButtonHint);
        // Compared as a whole value, because Qt::Tool shares bits with other window types and a
        // test with & could match those as well.
        QCOMPARE(window.windowType(), Qt::Tool); // no task-bar entry
        QCOMPARE(window.SSTab1->count(), 2);
        QCOMPARE(window.SSTab1->tabText(0), QStringLiteral("Hent Data"));
        QCOMPARE(window.SSTab1->tabText(1), QStringLiteral("Vedlikehold OPL9725"));
        // Qt turns an ampersand in a tab's text into an access key.
        QVERIFY(!window.SSTab1->tabText(0).contains(u'&'));
        QVERIFY(!window.SSTab1->tabText(1).contains(u'&'));
    }

    void fontsFollowTheMap() {
        WindowFixture fixture;
        frmDataInn& window = fixture.build();
        // A failed QCOMPARE returns from the lambda only, so the checks after it still run.
        const auto check = [](QWidget* control, double points, bool bold) {
            QCOMPARE(control->font().pointSizeF(), points);
            QCOMPARE(control->font().bold(), bold);
        };
        check(window.OPL, 9.6, true);
        check(window.Frame1, 9.6, true);
        check(window.List1, 9.6, true);
        // Result values are bold and their captions regular, though both belong to the same label
        // array.
        check(window.Label5[3], 9.6, true);
        check(window.Label5[1], 9.6, false);
        check(window.Frame12, 7.8, true);
        check(window.Label13[0], 7.8, true);
        check(window.Label12, 8.25, false);   // inside a bold frame, but its own regular font
        check(window.Command18, 8.25, false); // inside Frame13, whose caption is bold
        QCOMPARE(window.Label13[0]->palette().color(QPalette::WindowText), QColor(192, 0, 0));
        QCOMPARE(window.Label7->toolTip(), QStringLiteral("DblClk for å endre"));
    }

    void focusMovesInTheListedOrder() {
        WindowFixture fixture;
        frmDataInn& window = fixture.load();
        // The port box Label7 takes the focus too, after the folder button above it.
        const QList<QWidget*> order{
            window.SSTab1->tabBar(), window.OPL,       window.Command3, window.Command1,
            window.Command4,         window.Command17, window.Label7,   window.Command19,
            window.Command18,        window.Dir1,      window.Drive1,   window.List1};
        // Parts of a control (a list's viewport) may stand between two controls in the chain.
        for (int i = 0; i + 1 < order.size(); ++i) {
            // Skips widgets that are not listed. The chain is circular, so the walk also stops on
            // returning to its start; the comparison then fails instead of looping forever.
            QWidget* next = order[i]->nextInFocusChain();
            while (!order.contains(next) && next != order[i])
                next = next->nextInFocusChain();
            QCOMPARE(next, order[i + 1]);
        }
    }

    void folderChooserLiesAboveFrame3AndStartsHidden() {
        WindowFixture fixture;
        frmDataInn& window = fixture.load();
        QVERIFY(window.Frame13->isHidden());
        // Qt paints siblings in child order, so the last child lies on top. A control added to
        // Frame3 after Frame13 would cover the chooser.
        QCOMPARE(window.Frame3->children().last(), window.Frame13);
        // isHidden reports the control's own state; isVisible would also be false for a control
        // whose parent is not shown.
        QVERIFY(window.Bar->isHidden());
        QVERIFY(!window.Bar1->isHidden());
        QCOMPARE(window.Bar1->value(), 0);
        QVERIFY(window.Label3->text().isEmpty());
    }

    void resizeFitsTheTabControlAndTheList() {
        WindowFixture fixture;
        frmDataInn& window = fixture.load();
        const QSize client = window.clientTwips();
        // A client width of 9375 asks for 9275, which is no whole number of pixels, hence the
        // slack. The list is measured against the tab control's actual width, so it must be sized
        // after it.
        QVERIFY(qAbs(window.twipsGeometry(window.SSTab1).width() - (client.width() - 100)) <= 15);
        QVERIFY(qAbs(window.twipsGeometry(window.SSTab1).height() - (client.height() - 200)) <= 15);
        QVERIFY(qAbs(window.twipsGeometry(window.List1).width() -
                     (window.twipsGeometry(window.SSTab1).width() - 200)) <= 15);
        // 45 and 90 twips are exactly 3 and 6 pixels, so no slack is needed.
        QCOMPARE(window.twipsGeometry(window.SSTab1).topLeft(), QPoint(45, 90));
    }
};

VELKAR_TEST_MAIN(TestWindow)
#include "test_window.moc"
