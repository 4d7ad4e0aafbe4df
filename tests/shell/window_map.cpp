// Prints the window's controls as the platform places them, one line a control:
//
//   <name> <kind> <left> <top> <width> <height>
//
// in pixels within the client area (the parent of the tab control), sorted by name, then the
// client area's own size as "client". The window is built and loaded as at start-up, on the
// platform and screen the process is given (QT_QPA_PLATFORM; offscreen gets a 1280 x 1024
// screen at 96 dpi). scripts/compare-window-layout compares the Linux build's lines with the
// Windows build's: both come from the same map, so at the same resolution they must agree.
#include "shell/Startup.h"
#include "tests/support/TestMain.h"
#include "tests/support/WindowFixture.h"

#include <QTextStream>

#include <algorithm>

using namespace velkar;
using namespace velkar::test;

namespace {

QString line(const QString& name, const QString& kind, const QRect& place) {
    return QStringLiteral("%1 %2 %3 %4 %5 %6")
        .arg(name, kind)
        .arg(place.x())
        .arg(place.y())
        .arg(place.width())
        .arg(place.height());
}

QStringList controlLines(const frmDataInn& window) {
    const QWidget* client = window.SSTab1->parentWidget();
    QStringList lines;
    for (const QWidget* control : client->findChildren<QWidget*>()) {
        const QString name = control->objectName();
        // Only the window's controls: the parts Qt builds inside them are named "qt_..." or not
        // at all, but for the tab row's scroll buttons, which only the style places.
        if (name.isEmpty() || name.startsWith(QLatin1String("qt_")) ||
            control->parentWidget()->inherits("QTabBar"))
            continue;
        const QPoint topLeft = control->mapTo(client, QPoint(0, 0));
        lines << line(name, QString::fromLatin1(control->metaObject()->className()),
                      QRect(topLeft, control->size()));
    }
    std::sort(lines.begin(), lines.end());
    lines << line(QStringLiteral("client"), QStringLiteral("-"), QRect(QPoint(), client->size()));
    return lines;
}

} // namespace

int main(int argc, char** argv) {
    isolateEnvironment();
    useOffscreenScreen(1280, 1024);
    QApplication app(argc, argv);
    WindowFixture fixture;
    frmDataInn& window = fixture.load();
    QCoreApplication::processEvents();
    QTextStream out(stdout);
    for (const QString& text : controlLines(window))
        out << text << '\n';
    return 0;
}
