// The program's start-up for the start-up benchmark: what main() starts (the real services, the
// window, every handler connected, the load step that shows the window), and the process ends
// at the window's first paint.
#include "app/Program.h"
#include "bench/ExitAtFirstPaint.h"

#include <QApplication>

using namespace velkar;

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(kApplicationTitle);
    Program program(true); // the virtual pen, as the start script runs it
    bench::ExitAtFirstPaint exitAtFirstPaint(program.window());
    program.load();
    return QApplication::exec();
}
