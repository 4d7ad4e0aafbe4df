// A reference for the start-up benchmark: the minimal program with a window of the program's
// size (625 x 850 pixels) and one line of text in the default font. Any window that shows text
// pays for the font system's set-up on the way to its first paint, and a larger window for its
// larger drawing surface; this shows that floor in the same run.
#include "bench/ExitAtFirstPaint.h"

#include <QApplication>
#include <QLabel>
#include <QWidget>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QWidget window;
    velkar::bench::ExitAtFirstPaint exitAtFirstPaint(window);
    window.resize(625, 850);
    QLabel line(QStringLiteral("Hent Data fra OPL 972X"), &window);
    line.move(10, 10);
    window.show();
    return QApplication::exec();
}
