// The baseline of the start-up benchmark: the least a Qt Widgets program does to show a
// window, ending at the window's first paint as the program's start-up run does.
#include "bench/ExitAtFirstPaint.h"

#include <QApplication>
#include <QWidget>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QWidget window;
    velkar::bench::ExitAtFirstPaint exitAtFirstPaint(window);
    window.resize(640, 480);
    window.show();
    return QApplication::exec();
}
