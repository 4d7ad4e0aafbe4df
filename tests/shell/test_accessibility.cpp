// What a screen reader hears and what a user reads: every control has a name, the window's texts
// are drawn in Liberation Sans, and every caption fits its control, at normal size and at twice
// the size (a 2x scaled screen).
#include "tests/support/TestMain.h"
#include "tests/support/WindowFixture.h"

#include <QAccessible>
#include <QFontInfo>
#include <QStyleOptionButton>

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
        row("Label9", "Status for henting");
        row("List1", "Mottatte poster");
        row("Bar1", "Fremdrift for henting");
        row("Label5_3", "Pennens ID-nummer");
        row("Label5_5", "Batterispenning");
        row("Label5_6", "Antall koder");
        row("Label12", "Datamappe");
        row("Label7", "Portnummer");
        row("Image3", "Bilde av pennen");
        row("Bar", "Fremdrift for overføring");
        row("Label3", "Status fra pennen");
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

    // The names stay when a handler writes a value into a cell.
    void valueCellKeepsItsNameWhenFilled() {
        WindowFixture fixture;
        frmDataInn& window = fixture.load();
        window.Label5[3]->setText(QStringLiteral("0042"));
        QCOMPARE(accessibleName(window.Label5[3]), QStringLiteral("Pennens ID-nummer"));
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
