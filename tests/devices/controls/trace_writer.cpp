// Writes `count` entries into the dock's trace in `folder` as writer `name`, each numbered, in
// `files` files of `fileBytes`: one of two programs tracing at once in test_dock_trace.
#include "devices/controls/DockTrace.h"

#include <QCoreApplication>

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList arguments = app.arguments();
    if (arguments.size() != 6)
        return 2;
    velkar::dock::DockTrace trace(arguments[1], arguments[4].toLongLong(), arguments[5].toInt());
    const QByteArray name = arguments[2].toUtf8();
    const int count = arguments[3].toInt();
    for (int number = 0; number < count; ++number)
        trace.sent(name + ' ' + QByteArray::number(number) + " call 1 12 i2:1 str:%2Fdata%2F");
    return 0;
}
