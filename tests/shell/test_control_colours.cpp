// The controls that carry a colour of their own draw it, whatever style the application draws
// with: the fetch button red without a port and green with one, the OS note in dark red and the
// program note's heading in black. Read from the drawn pixels, as the user sees them.
#include "tests/support/TestMain.h"
#include "tests/support/WindowFixture.h"

#include <QImage>
#include <QStyle>
#include <QStyleFactory>

#include <algorithm>

using namespace velkar;
using namespace velkar::test;

namespace {

// What the eye calls a pixel's colour: the channel that outweighs both others by 80 or more,
// or black when no channel reaches 80. A style may shade a colour (Fusion's gradient turns pure
// red pink at the top), so pixels are judged by their colour, not by one value.
enum class Tint { Red, Green, Blue, Black, Other };

Tint tintOf(const QColor& pixel) {
    const int r = pixel.red(), g = pixel.green(), b = pixel.blue();
    if (r < 80 && g < 80 && b < 80)
        return Tint::Black;
    if (r - std::max(g, b) >= 80)
        return Tint::Red;
    if (g - std::max(r, b) >= 80)
        return Tint::Green;
    if (b - std::max(r, g) >= 80)
        return Tint::Blue;
    return Tint::Other;
}

// The share of a control's drawn pixels of that tint.
double shareOf(QWidget* control, Tint tint) {
    const QImage image = control->grab().toImage();
    qsizetype count = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            if (tintOf(image.pixelColor(x, y)) == tint)
                ++count;
        }
    }
    return double(count) / double(image.width() * image.height());
}

} // namespace

class TestControlColours : public QObject {
    Q_OBJECT
private slots:
    // Every style this Qt has: the Windows build has the native one too, which paints buttons
    // from the theme.
    void fetchButtonShowsThePortState_data() { everyStyle(); }
    void fetchButtonShowsThePortState() {
        useFetchedStyle();
        WindowFixture fixture;
        frmDataInn& window = fixture.build();
        QVERIFY2(shareOf(window.OPL, Tint::Red) > 0.5,
                 "the fetch button is not red without a port");
        QCOMPARE(shareOf(window.OPL, Tint::Green), 0.0);
        window.setOplBackColor(QColor(0, 255, 0));
        QVERIFY2(shareOf(window.OPL, Tint::Green) > 0.5,
                 "the fetch button is not green with a port");
        QCOMPARE(shareOf(window.OPL, Tint::Red), 0.0);
    }

    // Only the fetch button leaves the application's style: its neighbours stay native.
    void onlyTheFetchButtonHasAStyleOfItsOwn_data() { everyStyle(); }
    void onlyTheFetchButtonHasAStyleOfItsOwn() {
        useFetchedStyle();
        WindowFixture fixture;
        frmDataInn& window = fixture.build();
        for (QWidget* control : window.findChildren<QWidget*>()) {
            if (control != window.OPL)
                QCOMPARE(control->style(), QApplication::style());
        }
        QCOMPARE(window.OPL->style()->name().toLower(), QStringLiteral("fusion"));
        QCOMPARE(window.OPL->font(), window.Label9->font()); // its large bold font stays
    }

    void osNoteIsDarkRedAndProgramHeadingBlack_data() { everyStyle(); }
    void osNoteIsDarkRedAndProgramHeadingBlack() {
        useFetchedStyle();
        WindowFixture fixture;
        frmDataInn& window = fixture.build();
        window.Label13[0]->setText(QStringLiteral("MERK! MERK! MERK!"));
        QVERIFY2(shareOf(window.Label13[0], Tint::Red) > 0.0, "the OS note is not dark red");
        QVERIFY2(shareOf(window.Label13[1], Tint::Black) > 0.0, "the heading is not black");
        QCOMPARE(shareOf(window.Label13[1], Tint::Red), 0.0);
    }

private:
    static void useFetchedStyle() {
        QFETCH(QString, style);
        QApplication::setStyle(style);
        QCOMPARE(QApplication::style()->name().toLower(), style.toLower());
    }
    static void everyStyle() {
        QTest::addColumn<QString>("style");
        for (const QString& style : QStyleFactory::keys())
            QTest::newRow(qPrintable(style)) << style;
    }
};

VELKAR_TEST_MAIN(TestControlColours)
#include "test_control_colours.moc"
