/*
 * Gathers what is needed to start the dock host from environment variables and the program's own
 * folder. Members that fromEnvironment() does not set keep the header's defaults, so licence
 * lookup and user texts are left empty here. inContext() later copies the Wine and licence details
 * from the same options into a fault.
 */
#include "devices/controls/DockOptions.h"

#include "devices/controls/DockTrace.h"
#include "devices/controls/WinePorts.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

namespace velkar::dock {
namespace {

constexpr int kWineHelloLimitMs = 120000; // the first start after a Wine upgrade takes 15-20 s

} // namespace

DockOptions DockOptions::fromEnvironment() {
    DockOptions options;
    const QString host = qEnvironmentVariable("VELKAR_DOCK_HOST");
    options.hostProgram =
        host.isEmpty() ? defaultHostProgram(QCoreApplication::applicationDirPath()) : host;
    // The packaged host is the 32-bit one, which the maker's 32-bit controls need; a host named
    // in VELKAR_DOCK_HOST may be either.
    if (host.isEmpty())
        options.expectedArchitecture = QStringLiteral("x86");
    options.traceFolder = DockTrace::defaultFolder();
#ifdef Q_OS_WIN
    options.paths = PathStyle::native();
#else
    const QString wine = qEnvironmentVariable("VELKAR_WINE");
    options.wineProgram = wine.isEmpty() ? QStringLiteral("wine") : wine;
    QString prefix = qEnvironmentVariable("WINEPREFIX");
    if (prefix.isEmpty())
        prefix = QDir::homePath() + QStringLiteral("/.wine");
    options.paths = PathStyle::underWine(prefix);
    options.helloLimitMs = kWineHelloLimitMs;
    // The prefix is captured by value because this function lives on in the returned options,
    // after the local variable is gone.
    options.portProblem = [prefix](qint16 port) {
        return winePortProblem(prefix, port);
    };
#endif
    return options;
}

QString DockOptions::defaultHostProgram(const QString& programFolder) {
    const QString beside = programFolder + QStringLiteral("/velkar-dock.exe");
    // cleanPath folds the ".." in the text itself: /usr/bin gives /usr/lib/velkar/velkar-dock.exe.
    const QString packaged =
        QDir::cleanPath(programFolder + QStringLiteral("/../lib/velkar/velkar-dock.exe"));
    // isFile() is false for a folder, so a folder with the host's name does not hide the packaged
    // host.
    return !QFileInfo(beside).isFile() && QFileInfo(packaged).isFile() ? packaged : beside;
}

DockFault inContext(DockFault fault, const DockOptions& options) {
    fault.underWine = options.paths.wine;
    fault.winePrefix = options.paths.winePrefix;
    fault.licenceKeyPlace = options.licenceKeyPlace;
    return fault;
}

} // namespace velkar::dock
