// The window on screens of different sizes. Each build of this test runs on one offscreen screen
// (SCREEN_WIDTH x SCREEN_HEIGHT pixels, scaled by SCREEN_SCALE): where the screen's available
// area is smaller than the window, the window fits it and the client area scrolls so that every
// control can be brought into view; where it is larger, the window is exactly its client area.
#include "shell/PortAndFolder.h"
#include "tests/support/TestMain.h"
#include "tests/support/WindowFixture.h"

#include <QAbstractItemView>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>

using namespace velkar;
using namespace velkar::test;

namespace {

// Twips to pixels at the screen's logical resolution, as the window's map is converted.
int px(int twips) {
    return qRound(twips * QGuiApplication::primaryScreen()->logicalDotsPerInchY() / 1440.0);
}

// The window's own controls, hidden ones included.
QList<QWidget*> namedControls(frmDataInn& window) {
    QList<QWidget*> controls;
    for (QWidget* widget : window.findChildren<QWidget*>()) {
        const QString name = widget->objectName();
        if (!name.isEmpty() && !name.startsWith(QLatin1String("qt_")) && widget != window.SSTab1 &&
            !name.startsWith(QLatin1String("SSTab1_page")))
            controls.append(widget);
    }
    return controls;
}

QScrollArea* scroller(frmDataInn& window) {
    return window.findChild<QScrollArea*>(QString(), Qt::FindDirectChildrenOnly);
}

// The page of the tab control that a control lies on.
int pageOf(frmDataInn& window, QWidget* control) {
    for (int page = 0; page < window.SSTab1->count(); ++page)
        if (window.SSTab1->page(page)->isAncestorOf(control))
            return page;
    return -1;
}

// The part of a control that the scroll area's viewport shows, in the control's coordinates.
QRect shownPart(QScrollArea* area, QWidget* control) {
    const QRect inViewport(control->mapTo(area->viewport(), QPoint(0, 0)), control->size());
    return inViewport.intersected(area->viewport()->rect()).translated(-inViewport.topLeft());
}

bool screenHoldsTheWindow(const QSize& client) {
    const QSize available = QGuiApplication::primaryScreen()->availableGeometry().size();
    return available.width() >= client.width() && available.height() >= client.height();
}

// A window with its handlers for the folder chooser, the chooser and the transfer bar shown.
frmDataInn& loadWithEverythingShown(WindowFixture& fixture) {
    frmDataInn& window = fixture.load();
    connectPortAndFolder(window);
    window.SSTab1->setCurrentIndex(1);
    window.Command17->click();
    window.Bar->show();
    QCoreApplication::processEvents(); // as the program's event loop does before the user acts
    return window;
}

} // namespace

class TestScreenFit : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() {
        const QScreen* screen = QGuiApplication::primaryScreen();
        qInfo("screen %dx%d logical, available %dx%d, window client area %dx%d",
              screen->geometry().width(), screen->geometry().height(),
              screen->availableGeometry().width(), screen->availableGeometry().height(), px(9372),
              px(12744));
    }

    // The window's client area (its frame aside) lies within the screen's available area when
    // it stands at the area's top-left corner, and it stays a fixed size.
    void windowFitsTheAvailableArea() {
        WindowFixture fixture;
        frmDataInn& window = fixture.load();
        const QSize available = window.screen()->availableGeometry().size();
        QVERIFY2(window.width() <= available.width() && window.height() <= available.height(),
                 qPrintable(QStringLiteral("%1x%2 on %3x%4")
                                .arg(window.width())
                                .arg(window.height())
                                .arg(available.width())
                                .arg(available.height())));
        QCOMPARE(window.minimumSize(), window.maximumSize());
        // The map's client area and the places in it do not change with the screen.
        QCOMPARE(window.clientTwips(), QSize(9375, 12750));
        QCOMPARE(window.twipsGeometry(window.SSTab1).topLeft(), QPoint(45, 90));
    }

    // Every control, on its page, can be scrolled into view: the whole of it where it is no
    // larger than the visible part of the client area, else as much of it as that part holds.
    void everyControlCanBeScrolledIntoView() {
        WindowFixture fixture;
        frmDataInn& window = loadWithEverythingShown(fixture);
        QScrollArea* area = scroller(window);
        QVERIFY(area);
        const QList<QWidget*> controls = namedControls(window);
        QVERIFY(controls.size() > 30);
        QStringList outOfReach;
        for (QWidget* control : controls) {
            const int page = pageOf(window, control);
            if (page >= 0)
                window.SSTab1->setCurrentIndex(page);
            area->verticalScrollBar()->setValue(0);
            area->horizontalScrollBar()->setValue(0);
            if (qobject_cast<QAbstractItemView*>(control)) {
                // A list's own request brings its current entry into view, not all of it.
                const QRect r(control->mapTo(area->widget(), QPoint(0, 0)), control->size());
                area->ensureVisible(r.x() + r.width() / 2, r.y() + r.height() / 2,
                                    (r.width() + 1) / 2, (r.height() + 1) / 2);
            } else {
                area->ensureWidgetVisible(control, 0, 0);
            }
            const QSize expected = control->size().boundedTo(area->viewport()->size());
            const QRect shown = shownPart(area, control);
            if (shown.width() < expected.width() || shown.height() < expected.height())
                outOfReach.append(QStringLiteral("%1 %2x%3 of %4x%5")
                                      .arg(control->objectName())
                                      .arg(shown.width())
                                      .arg(shown.height())
                                      .arg(control->width())
                                      .arg(control->height()));
        }
        QVERIFY2(outOfReach.isEmpty(), qPrintable(outOfReach.join(QStringLiteral("; "))));
    }

    // Moving the focus with Tab brings each control that takes it into view.
    void tabScrollsTheFocusedControlIntoView() {
        WindowFixture fixture;
        frmDataInn& window = loadWithEverythingShown(fixture);
        QApplication::setActiveWindow(&window);
        QVERIFY(QTest::qWaitForWindowActive(&window));
        QScrollArea* area = scroller(window);
        window.SSTab1->tabBar()->setFocus();
        area->verticalScrollBar()->setValue(0);
        QStringList visited, hidden;
        for (int step = 0; step < 12; ++step) {
            QTest::keyClick(static_cast<QWidget*>(nullptr), Qt::Key_Tab);
            QWidget* focused = QApplication::focusWidget();
            QVERIFY(focused);
            while (focused && focused->objectName().isEmpty())
                focused = focused->parentWidget(); // the viewport of a list
            visited.append(focused->objectName());
            const QSize expected = focused->size().boundedTo(area->viewport()->size());
            if (shownPart(area, focused).size() != expected)
                hidden.append(focused->objectName());
        }
        QVERIFY2(visited.contains(QStringLiteral("Command1")), qPrintable(visited.join(u' ')));
        QVERIFY2(hidden.isEmpty(), qPrintable(hidden.join(u' ')));
    }

    // Where the screen holds the window, nothing scrolls and the window is its client area, the
    // tab control at its place in it, as on a window without a scroll area.
    void largeScreenLeavesTheWindowAsItIs() {
        WindowFixture fixture;
        frmDataInn& window = fixture.load();
        const QSize client(px(9372), px(12744));
        QScrollArea* area = scroller(window);
        if (!screenHoldsTheWindow(client)) {
            QVERIFY(area->verticalScrollBar()->isVisible() ||
                    area->horizontalScrollBar()->isVisible());
            QSKIP("the screen is smaller than the window");
        }
        QCOMPARE(window.size(), client);
        QCOMPARE(area->viewport()->geometry(), QRect(QPoint(0, 0), client));
        QVERIFY(!area->verticalScrollBar()->isVisible());
        QVERIFY(!area->horizontalScrollBar()->isVisible());
        QCOMPARE(window.SSTab1->mapTo(&window, QPoint(0, 0)), QPoint(px(45), px(90)));
        QCOMPARE(window.Label3->mapTo(&window, QPoint(0, 0)),
                 QPoint(px(45) + px(120) + px(120), px(90) + px(1320) + px(8340)));
    }
};

#ifndef SCREEN_SCALE
#define SCREEN_SCALE "1"
#endif

VELKAR_TEST_MAIN_WITH(TestScreenFit, (velkar::test::useOffscreenScreen(SCREEN_WIDTH, SCREEN_HEIGHT),
                                      qputenv("QT_SCALE_FACTOR", SCREEN_SCALE)))
#include "test_screen_fit.moc"
