// What a screen reader hears and what a user reads: every control has a name, the window's texts
// are drawn in Liberation Sans, and every caption fits its control, at normal size and at twice
// the size (a 2x scaled screen).
#include "tests/support/TestMain.h"
#include "tests/support/WindowFixture.h"

#include "shell/PortAndFolder.h"

#include <QAccessible>
#include <QDir>
#include <QFontInfo>
#include <QStyleOptionButton>
#include <QStyleOptionProgressBar>
#include <QToolTip>

using namespace velkar;
using namespace velkar::test;

namespace {

// The window's own controls: the widgets that carry a name, not the parts Qt builds inside a
// control (a list's viewport, its scroll bars).
QList<QWidget*> namedControls(frmDataInn& window) {
    QList<QWidget*> controls;
    for (QWidget* widget : window.findChildren<QWidget*>()) {
        const QString name = widget->objectName();
        if (!name.isEmpty() && !name.startsWith(QLatin1String("qt_")))
            controls.append(widget);
    }
    return controls;
}

QString accessibleName(QWidget* control) {
    QAccessibleInterface* face = QAccessible::queryAccessibleInterface(control);
    return face ? face->text(QAccessible::Name) : QString();
}

// A text shown in a control, as one case of the fitting check.
struct ShownText {
    QWidget* control;
    QString text;
};

// Every caption the window shows after start-up, and the texts the handlers put in the narrow
// controls: the fetch status, the widest values of the result cells and the port.
QList<ShownText> shownTexts(frmDataInn& window) {
    QList<ShownText> texts;
    for (QWidget* control : namedControls(window)) {
        if (auto* label = qobject_cast<QLabel*>(control))
            texts.append({control, label->text()});
        else if (auto* button = qobject_cast<QPushButton*>(control))
            texts.append({control, button->text()});
        else if (auto* frame = qobject_cast<QGroupBox*>(control))
            texts.append({control, frame->title()});
    }
    for (const char* status : {"Venter på OPL", "Vekker OPL", "Henter Data fra OPL"})
        texts.append({window.Label9, QString::fromUtf8(status)});
    texts.append({window.Label5[3], QStringLiteral("9999")});
    texts.append({window.Label5[5], QStringLiteral("4.20")});
    texts.append({window.Label5[6], QStringLiteral("99999")});
    texts.append({window.Label7, QStringLiteral("29")});
    // The bars show their percentage.
    for (QProgressBar* bar : {window.Bar1, window.Bar})
        texts.append({bar, QStringLiteral("100 %")});
    return texts;
}

// The room a control's style leaves for its text, in pixels.
int roomForText(QWidget* control) {
    if (auto* button = qobject_cast<QPushButton*>(control)) {
        QStyleOptionButton option;
        option.initFrom(button);
        option.text = button->text();
        return button->style()
            ->subElementRect(QStyle::SE_PushButtonContents, &option, button)
            .width();
    }
    if (auto* bar = qobject_cast<QProgressBar*>(control)) {
        QStyleOptionProgressBar option;
        option.initFrom(bar);
        option.minimum = bar->minimum();
        option.maximum = bar->maximum();
        option.progress = bar->maximum();
        option.textVisible = true;
        option.text = bar->text();
        return bar->style()->subElementRect(QStyle::SE_ProgressBarLabel, &option, bar).width();
    }
    if (auto* label = qobject_cast<QLabel*>(control)) {
        // A bordered label with no indent of its own keeps half an "x" clear at the aligned side.
        int indent = label->indent();
        if (indent < 0)
            indent = label->frameWidth() > 0 ? label->fontMetrics().horizontalAdvance(u'x') / 2 : 0;
        return label->contentsRect().width() - 2 * label->margin() - indent;
    }
    return control->contentsRect().width();
}

} // namespace

class TestAccessibility : public QObject {
    Q_OBJECT
private slots:
    // Hidden controls count too: the folder chooser and the transfer bar are shown later.
    void everyControlHasAName() {
        WindowFixture fixture;
        frmDataInn& window = fixture.load();
        const QList<QWidget*> controls = namedControls(window);
        QVERIFY(controls.size() > 30);
        QStringList unnamed;
        for (QWidget* control : controls)
            if (accessibleName(control).trimmed().isEmpty())
                unnamed.append(control->objectName());
        QVERIFY2(unnamed.isEmpty(), qPrintable(unnamed.join(u' ')));
    }

    // Controls without a caption are called by their role; a screen reader user relies on these.
    void controlsWithoutCaptionAreNamedByRole_data() {
        QTest::addColumn<QString>("control");
        QTest::addColumn<QString>("name");
        const auto row = [](const char* control, const char* name) {
            QTest::newRow(control) << QString::fromLatin1(control) << QString::fromUtf8(name);
        };
        row("List1", "Mottatte poster");
        row("Bar1", "Fremdrift for henting");
        row("Image3", "Bilde av pennen");
        row("Bar", "Fremdrift for overføring");
        row("Drive1", "Stasjon");
        row("Dir1", "Mappe");
        row("OPL", "Hent Data fra OPL 972X");
        row("Label5_2", "ID Nummer:");
    }
    void controlsWithoutCaptionAreNamedByRole() {
        QFETCH(QString, control);
        QFETCH(QString, name);
        WindowFixture fixture;
        frmDataInn& window = fixture.load();
        auto* widget = window.findChild<QWidget*>(control);
        QVERIFY(widget);
        QCOMPARE(accessibleName(widget), name);
    }

    // A label that shows a value is read by what it shows, whoever writes it; its role is its
    // description, and its name while it is empty. (QLabel::setText itself tells a running
    // screen reader that the name changed; the offscreen platform runs none.)
    void valueLabelsAreReadByWhatTheyShow_data() {
        QTest::addColumn<QString>("control");
        QTest::addColumn<QString>("role");
        QTest::addColumn<QString>("value");
        const auto row = [](const char* control, const char* role, const char* value) {
            QTest::newRow(control) << QString::fromLatin1(control) << QString::fromUtf8(role)
                                   << QString::fromUtf8(value);
        };
        row("Label9", "Status for henting", "Henter Data fra OPL");
        row("Label5_3", "Pennens ID-nummer", "0042");
        row("Label5_5", "Batterispenning", "4.20");
        row("Label5_6", "Antall koder", "117");
        row("Label12", "Datamappe", "/home/kontor/Data fra penn");
        row("Label7", "Portnummer, endres med Enter eller F2", "3");
        row("Label3", "Status fra pennen", "Overføring ferdig\r\nTa pennen ut av dokken");
    }
    void valueLabelsAreReadByWhatTheyShow() {
        QFETCH(QString, control);
        QFETCH(QString, role);
        QFETCH(QString, value);
        WindowFixture fixture;
        frmDataInn& window = fixture.load();
        auto* label = window.findChild<QLabel*>(control);
        QVERIFY(label);
        QAccessibleInterface* face = QAccessible::queryAccessibleInterface(label);
        QVERIFY(face);
        QVERIFY(label->text().isEmpty());
        QCOMPARE(face->text(QAccessible::Name), role);
        QCOMPARE(face->text(QAccessible::Description), role);
        QCOMPARE(face->role(), QAccessible::StaticText);

        label->setText(value);
        QCOMPARE(face->text(QAccessible::Name), value.simplified());
        QCOMPARE(face->text(QAccessible::Description), role);
        label->setText(QString());
        QCOMPARE(face->text(QAccessible::Name), role);
    }

    // The maintenance notes are read by their text, which start-up writes; their role is their
    // description, and their name only before the text is written.
    void maintenanceNotesAreReadByTheirText_data() {
        QTest::addColumn<QString>("control");
        QTest::addColumn<QString>("role");
        QTest::addColumn<QString>("note");
        QTest::newRow("Label13_0") << "Label13_0"
                                   << "Merknad om overføring av OS" << osNote();
        QTest::newRow("Label4") << "Label4"
                                << "Merknad om overføring av program" << programNote();
    }
    void maintenanceNotesAreReadByTheirText() {
        QFETCH(QString, control);
        QFETCH(QString, role);
        QFETCH(QString, note);
        WindowFixture fixture;
        QAccessibleInterface* face =
            QAccessible::queryAccessibleInterface(fixture.build().findChild<QLabel*>(control));
        QVERIFY(face);
        QCOMPARE(face->text(QAccessible::Name), role);

        Form_Load(*fixture.window);
        QAccessibleInterface* loaded =
            QAccessible::queryAccessibleInterface(fixture.window->findChild<QLabel*>(control));
        QVERIFY(loaded);
        // One line of words as the note reads, its line breaks and padding gone.
        QVERIFY(note.size() > 100);
        QCOMPARE(loaded->text(QAccessible::Name), note.simplified());
        QCOMPARE(loaded->text(QAccessible::Description), role);
        QCOMPARE(loaded->role(), QAccessible::StaticText);
    }

    // The port and the data folder as the user sets them: read at once, and the data folder box
    // shows the whole path as its tooltip.
    void portAndFolderAreReadAsTheUserSetsThem() {
        WindowFixture fixture;
        const QString deep = fixture.path(QStringLiteral("en svært lang mappe/med undermappe/og "
                                                         "en til som ikke får plass i boksen"));
        QVERIFY(QDir().mkpath(deep));
        frmDataInn& window = fixture.load();
        connectPortAndFolder(window);
        window.SSTab1->setCurrentIndex(1);
        fixture.dialogs.inputAnswers.enqueue(QStringLiteral("12"));
        emit window.Label7_DblClick();
        QCOMPARE(accessibleName(window.Label7), QStringLiteral("12"));

        window.Command17->click();
        QVERIFY(window.Dir1->openFolder(deep));
        window.Command18->click();
        const QString folder = QDir(deep).canonicalPath();
        QCOMPARE(window.Label12->text(), folder);
        QCOMPARE(accessibleName(window.Label12), folder);
        QVERIFY(window.Label12->fontMetrics().horizontalAdvance(folder) >
                window.Label12->contentsRect().width());
        const QPoint inside(5, 5);
        QHelpEvent help(QEvent::ToolTip, inside, window.Label12->mapToGlobal(inside));
        QApplication::sendEvent(window.Label12, &help);
        QCOMPARE(window.Label12->toolTip(), folder);
        QTRY_COMPARE(QToolTip::text(), folder);
        QToolTip::hideText();
        // The other controls keep their own tooltips.
        QCOMPARE(window.Label7->toolTip(), QStringLiteral("DblClk for å endre"));
    }

    // The tab of the page shown is the selected one, for the user's click as for the program's
    // choice of page.
    void activeTabIsSelected() {
        WindowFixture fixture;
        frmDataInn& window = fixture.load();
        const auto selectedTabs = [&] {
            QStringList selected;
            QAccessibleInterface* bar =
                QAccessible::queryAccessibleInterface(window.SSTab1->tabBar());
            for (int i = 0; bar && i < bar->childCount(); ++i) {
                QAccessibleInterface* tab = bar->child(i);
                if (tab->role() == QAccessible::PageTab && tab->state().selected)
                    selected.append(tab->text(QAccessible::Name));
            }
            return selected;
        };
        QCOMPARE(selectedTabs(), QStringList{QStringLiteral("Hent Data")});
        QTabBar* tabs = window.SSTab1->tabBar();
        QTest::mouseClick(tabs, Qt::LeftButton, {}, tabs->tabRect(1).center());
        QCOMPARE(window.SSTab1->currentIndex(), 1);
        QCOMPARE(selectedTabs(), QStringList{QStringLiteral("Vedlikehold OPL9725")});
        window.SSTab1->setCurrentIndex(0);
        QCOMPARE(selectedTabs(), QStringList{QStringLiteral("Hent Data")});
    }

    void picturesAreThere() {
        WindowFixture fixture;
        frmDataInn& window = fixture.load();
        QVERIFY(!window.Image3->pixmap().isNull());
        QVERIFY(!window.windowIcon().isNull());
    }

    // "MS Sans Serif" does not exist here; Liberation Sans has the widths the layout needs.
    void textsAreDrawnInLiberationSans() {
        WindowFixture fixture;
        frmDataInn& window = fixture.load();
        QStringList others;
        for (QWidget* control : namedControls(window)) {
            const QString family = QFontInfo(control->font()).family();
            if (family != QLatin1String("Liberation Sans"))
                others.append(control->objectName() + u'=' + family);
        }
        QVERIFY2(others.isEmpty(), qPrintable(others.join(u' ')));
    }

    // Each line of each text, measured in the control's font, fits the room the control's style
    // leaves for it. At scale 2 the font is twice as large and so is the room.
    void textsFitTheirControls_data() {
        QTest::addColumn<int>("scale");
        QTest::newRow("normal size") << 1;
        QTest::newRow("2x scaling") << 2;
    }
    void textsFitTheirControls() {
        QFETCH(int, scale);
        WindowFixture fixture;
        frmDataInn& window = fixture.load();
        QStringList clipped;
        for (const ShownText& shown : shownTexts(window)) {
            QFont font = shown.control->font();
            font.setPointSizeF(font.pointSizeF() * scale);
            const QFontMetricsF metrics(font);
            const double room = roomForText(shown.control) * scale;
            for (const QString& line : shown.text.split(QStringLiteral("\r\n"))) {
                const double width = metrics.horizontalAdvance(line);
                if (width > room)
                    clipped.append(QStringLiteral("%1 \"%2\": %3 > %4")
                                       .arg(shown.control->objectName(), line)
                                       .arg(width)
                                       .arg(room));
            }
        }
        QVERIFY2(clipped.isEmpty(), qPrintable(clipped.join(QStringLiteral("; "))));
    }
};

VELKAR_TEST_MAIN(TestAccessibility)
#include "test_accessibility.moc"
