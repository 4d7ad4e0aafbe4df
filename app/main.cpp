#include "app/Program.h"

#include <QApplication>

using namespace velkar;

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(kApplicationTitle);
    Program program(QApplication::arguments().contains(QStringLiteral("--virtual-pen")));
    program.load();
    return QApplication::exec();
}
