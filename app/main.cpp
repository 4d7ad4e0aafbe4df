#include "app/CommandLine.h"
#include "app/Program.h"

#include <QApplication>
#include <QDir>
#include <QStandardPaths>

using namespace velkar;

namespace {

#ifdef Q_OS_WIN
// The reply to the pen (OK.txt) is written in the working folder, and the Start menu starts the
// program in its own folder under Program Files, where users may not write. The user's own
// folder (%LOCALAPPDATA%\velkar, beside the stamped copy) takes its place; the dock host,
// started from here, works in the same folder.
void workInTheUsersFolder() {
    const QString folder =
        QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + "/velkar";
    if (QDir().mkpath(folder))
        QDir::setCurrent(folder);
}
#endif

// A command (velkar hent, velkar os-versjon) runs without a window and needs no display.
int runCommand(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(kApplicationTitle);
#ifdef Q_OS_WIN
    workInTheUsersFolder();
#endif
    return cli::run(QCoreApplication::arguments().mid(1));
}

} // namespace

int main(int argc, char** argv) {
    QStringList arguments;
    for (int i = 1; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    if (cli::wanted(arguments))
        return runCommand(argc, argv);

    QApplication app(argc, argv);
    QApplication::setApplicationName(kApplicationTitle);
#ifdef Q_OS_WIN
    workInTheUsersFolder();
#endif
    Program program(QApplication::arguments().contains(QStringLiteral("--virtual-pen")));
    program.load();
    return QApplication::exec();
}
