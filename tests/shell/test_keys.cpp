// The keys of the window, pressed on the real window with the focus where the user put it:
// Return and Enter press the focused button, the port box opens its dialog from the keyboard,
// Escape closes the folder chooser, and the question before an OS transfer says "Nei" to Return.
#include "shell/QtDialogs.h"
#include "shell/PortAndFolder.h"
#include "tests/support/TestMain.h"
#include "tests/support/WindowFixture.h"

#include <QMessageBox>
#include <QPushButton>
#include <QSignalSpy>
#include <QTimer>

using namespace velkar;
using namespace velkar::test;

namespace {

// The window loaded, with its port and folder handlers, active, on the given page.
frmDataInn& loadActive(WindowFixture& fixture, int page) {
    frmDataInn& window = fixture.load();
    connectPortAndFolder(window);
    window.SSTab1->setCurrentIndex(page);
    QApplication::setActiveWindow(&window);
    if (!QTest::qWaitForWindowActive(&window))
        qFatal("the window did not become active");
    return window;
}

// A key pressed as the user presses it: to the widget that has the focus.
void press(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    QTest::keyClick(static_cast<QWidget*>(nullptr), key, modifiers);
}

// Counts the Escape presses that reach a control.
class EscapeCounter final : public QObject {
public:
    explicit EscapeCounter(QWidget* control) { control->installEventFilter(this); }
    int count = 0;

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::KeyPress &&
            static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape)
            ++count;
        return false;
    }
};

void focus(QWidget* control) {
    control->setFocus(Qt::TabFocusReason);
    QCOMPARE(QApplication::focusWidget(), control);
}

} // namespace

class TestKeys : public QObject {
    Q_OBJECT
private slots:
    void returnAndEnterPressTheFocusedButton_data() {
        QTest::addColumn<QString>("button");
        QTest::addColumn<int>("page");
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("modifiers");
        QTest::addColumn<int>("clicks");
        const struct {
            const char* name;
            int page;
        } buttons[] = {{"OPL", 0},       {"Command3", 1},  {"Command1", 1}, {"Command4", 1},
                       {"Command17", 1}, {"Command18", 1}, {"Command19", 1}};
        for (const auto& b : buttons) {
            QTest::addRow("%s Return", b.name) << b.name << b.page << int(Qt::Key_Return) << 0 << 1;
            QTest::addRow("%s Enter", b.name)
                << b.name << b.page << int(Qt::Key_Enter) << int(Qt::KeypadModifier) << 1;
            QTest::addRow("%s Space", b.name) << b.name << b.page << int(Qt::Key_Space) << 0 << 1;
        }
        QTest::newRow("Ctrl+Return is not a press")
            << "Command4" << 1 << int(Qt::Key_Return) << int(Qt::ControlModifier) << 0;
        QTest::newRow("a letter is not a press") << "OPL" << 0 << int(Qt::Key_A) << 0 << 0;
    }
    void returnAndEnterPressTheFocusedButton() {
        QFETCH(QString, button);
        QFETCH(int, page);
        QFETCH(int, key);
        QFETCH(int, modifiers);
        QFETCH(int, clicks);
        WindowFixture fixture;
        frmDataInn& window = loadActive(fixture, page);
        if (button == QLatin1String("Command18") || button == QLatin1String("Command19"))
            window.Command17->click(); // the chooser's buttons are there while it is shown
        auto* control = window.findChild<QPushButton*>(button);
        QVERIFY(control);
        // Counted without the handlers that a click starts (a fetch, a transfer).
        QObject::disconnect(control, &QPushButton::clicked, nullptr, nullptr);
        focus(control);
        QSignalSpy clicked(control, &QPushButton::clicked);
        press(Qt::Key(key), Qt::KeyboardModifiers(modifiers));
        QCOMPARE(clicked.size(), clicks);
    }

    // A key held down presses the button once, not once per repeat.
    void aHeldReturnPressesOnce() {
        WindowFixture fixture;
        frmDataInn& window = loadActive(fixture, 1);
        focus(window.Command4);
        QSignalSpy clicked(window.Command4, &QPushButton::clicked);
        QTest::keyPress(window.Command4, Qt::Key_Return);
        QKeyEvent repeat(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, QString(), true);
        QApplication::sendEvent(window.Command4, &repeat);
        QTest::keyRelease(window.Command4, Qt::Key_Return);
        QCOMPARE(clicked.size(), 1);
    }

    // Tab from the folder button reaches the port box; Return, Enter and F2 there open the port
    // dialog, and the port accepted turns the fetch button green at once.
    void portBoxOpensItsDialogFromTheKeyboard_data() {
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("modifiers");
        QTest::newRow("Return") << int(Qt::Key_Return) << 0;
        QTest::newRow("Enter") << int(Qt::Key_Enter) << int(Qt::KeypadModifier);
        QTest::newRow("F2") << int(Qt::Key_F2) << 0;
    }
    void portBoxOpensItsDialogFromTheKeyboard() {
        QFETCH(int, key);
        QFETCH(int, modifiers);
        WindowFixture fixture; // no port stored: the fetch button starts red
        frmDataInn& window = loadActive(fixture, 1);
        QCOMPARE(window.oplBackColor(), QColor(255, 0, 0));
        focus(window.Command17);
        press(Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), window.Label7);
        fixture.dialogs.inputAnswers.enqueue(QStringLiteral("5"));

        press(Qt::Key(key), Qt::KeyboardModifiers(modifiers));

        QCOMPARE(fixture.dialogs.shown.size(), 1);
        QCOMPARE(fixture.dialogs.shown.first().text, QStringLiteral("Angi Port nr."));
        QCOMPARE(window.Label7->text(), QStringLiteral("5"));
        QCOMPARE(window.oplTag(), QStringLiteral("5"));
        QCOMPARE(window.oplBackColor(), QColor(0, 255, 0));
    }

    // Other keys on the port box open nothing; the box shows that it has the focus.
    void portBoxIgnoresOtherKeys() {
        WindowFixture fixture;
        frmDataInn& window = loadActive(fixture, 1);
        const int lineWidth = window.Label7->lineWidth();
        focus(window.Label7);
        QVERIFY(window.Label7->lineWidth() > lineWidth);
        press(Qt::Key_Space);
        press(Qt::Key_5);
        press(Qt::Key_F2, Qt::ShiftModifier);
        QVERIFY(fixture.dialogs.shown.isEmpty());
        focus(window.Command4);
        QCOMPARE(window.Label7->lineWidth(), lineWidth);
    }

    // Escape closes the shown chooser as "Avbryt" does, from inside it and from the button that
    // opened it, and leaves the data folder and the store as they were.
    void escapeClosesTheFolderChooser_data() {
        QTest::addColumn<QString>("focused");
        QTest::newRow("in the folder list") << "Dir1";
        QTest::newRow("in the drive list") << "Drive1";
        QTest::newRow("on the opener") << "Command17";
    }
    void escapeClosesTheFolderChooser() {
        QFETCH(QString, focused);
        WindowFixture fixture;
        frmDataInn& window = loadActive(fixture, 1);
        const QString folderBefore = window.Label12->text();
        focus(window.Command17);
        press(Qt::Key_Return);
        QVERIFY(window.Frame13->isVisible());
        focus(window.findChild<QWidget*>(focused));

        press(Qt::Key_Escape);

        QVERIFY(window.Frame13->isHidden());
        QCOMPARE(window.Label12->text(), folderBefore);
        QCOMPARE(fixture.stored(QStringLiteral("frmDataInn"), QStringLiteral("ZLMMappe")),
                 QStringLiteral("<none>"));
        QVERIFY(fixture.dialogs.shown.isEmpty());
    }

    // While the chooser is hidden, Escape reaches the focused control as before; while it is
    // shown, Escape closes it instead.
    void escapeIsTheControlsOwnWhileTheChooserIsHidden() {
        WindowFixture fixture;
        frmDataInn& window = loadActive(fixture, 1);
        EscapeCounter reached(window.Command4);
        QSignalSpy cancelled(window.Command19, &QPushButton::clicked);
        focus(window.Command4);
        press(Qt::Key_Escape);
        QCOMPARE(reached.count, 1);
        QCOMPARE(cancelled.size(), 0);

        window.Command17->click();
        focus(window.Command4);
        press(Qt::Key_Escape);
        QCOMPARE(reached.count, 1);
        QCOMPARE(cancelled.size(), 1);
        QVERIFY(window.Frame13->isHidden());

        press(Qt::Key_Escape);
        QCOMPARE(reached.count, 2);
        QCOMPARE(cancelled.size(), 1);
    }

    // The question before an OS transfer, in the real message box: "Nei" is its default button,
    // so Return answers no; "Ja" must be chosen.
    void osQuestionDefaultsToNei_data() {
        QTest::addColumn<QString>("answer"); // "Return", "Escape" or the text of a button
        QTest::addColumn<bool>("yes");
        QTest::newRow("Return") << "Return" << false;
        QTest::newRow("Escape") << "Escape" << false;
        QTest::newRow("Ja") << "Ja" << true;
        QTest::newRow("Nei") << "Nei" << false;
    }
    void osQuestionDefaultsToNei() {
        QFETCH(QString, answer);
        QFETCH(bool, yes);
        WindowFixture fixture;
        frmDataInn& window = fixture.load();
        QtDialogs dialogs;
        dialogs.setParentWindow(&window);
        QString defaultText, seenText;
        bool answered = false;
        QTimer poll;
        QObject::connect(&poll, &QTimer::timeout, [&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (!box || answered)
                return;
            answered = true;
            seenText = box->text();
            defaultText = box->defaultButton() ? box->defaultButton()->text() : QString();
            if (answer == QLatin1String("Return"))
                QTest::keyClick(box, Qt::Key_Return);
            else if (answer == QLatin1String("Escape"))
                QTest::keyClick(box, Qt::Key_Escape);
            else
                for (QAbstractButton* button : box->buttons())
                    if (button->text() == answer)
                        button->click();
        });
        poll.start(10);
        QTimer guard; // a box that nothing closes must not hang the test
        guard.setSingleShot(true);
        QObject::connect(&guard, &QTimer::timeout, [] {
            if (QWidget* box = QApplication::activeModalWidget())
                box->close();
        });
        guard.start(5000);

        const bool result = dialogs.askYesNo(QStringLiteral("Overføre OS?"));

        QVERIFY(answered);
        QCOMPARE(seenText, QStringLiteral("Overføre OS?"));
        QCOMPARE(defaultText, QStringLiteral("Nei"));
        QCOMPARE(result, yes);
    }
};

VELKAR_TEST_MAIN(TestKeys)
#include "test_keys.moc"
