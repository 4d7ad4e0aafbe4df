/*
 * Finds where COM ports lead in a Wine prefix, checks whether the device behind one can be used,
 * and sets a new route. Routes are read straight from the prefix's files, with the registry's
 * Ports key taking precedence over the dosdevices links, and winePortProblem builds its diagnosis
 * on the same lookup. Setting a route goes through Wine's reg program instead, and then waits for
 * the prefix's server to end, because a running server keeps the routes it started with.
 */
#include "devices/controls/WinePorts.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>

#include <sys/stat.h>
#include <unistd.h>

namespace velkar::dock {
namespace {

// The values of [Software\\Wine\\Ports] in the prefix's system.reg, by port number, as Wine
// saves them:
//     [Software\\Wine\\Ports] 1700000000
//     "COM1"="/dev/ttyUSB0"
// Names are matched without regard to case, as the registry does. The file is read once.
QMap<int, QString> portsKeyValues(const QString& prefix) {
    // Stays empty when system.reg cannot be opened, so that routeOf falls back to the links.
    QMap<int, QString> values;
    QFile file(prefix + QStringLiteral("/system.reg"));
    if (!file.open(QIODevice::ReadOnly))
        return values;
    // The second group takes a backslash together with the character after it, so an escaped quote
    // does not end the value early.
    static const QRegularExpression value(
        QStringLiteral("^\"COM([0-9]+)\"=\"((?:[^\"\\\\]|\\\\.)*)\""),
        QRegularExpression::CaseInsensitiveOption);
    bool inPorts = false;
    while (!file.atEnd()) {
        const QString line = QString::fromUtf8(file.readLine()).trimmed();
        if (line.startsWith(u'[')) {
            // The file doubles the backslashes in key names, and the pattern keeps them doubled.
            // Matching only the start leaves the number after the bracket out of it.
            inPorts =
                line.startsWith(QStringLiteral("[Software\\\\Wine\\\\Ports]"), Qt::CaseInsensitive);
            continue;
        }
        if (!inPorts)
            continue;
        const QRegularExpressionMatch match = value.match(line);
        // Doubled backslashes in the value become single ones. A port named twice keeps the later
        // value.
        if (match.hasMatch())
            values.insert(match.captured(1).toInt(),
                          match.captured(2).replace(QStringLiteral("\\\\"), QStringLiteral("\\")));
    }
    return values;
}

// The route of one port, from the Ports key's values already read.
WinePortRoute routeOf(const QString& prefix, const QMap<int, QString>& keyValues, int port) {
    // A missing value and an empty one look the same here, and both leave the decision to the
    // link.
    const QString fromKey = keyValues.value(port);
    if (!fromKey.isEmpty())
        return {WinePortRoute::Source::PortsKey, fromKey};
    const QFileInfo link(prefix + QStringLiteral("/dosdevices/com%1").arg(port));
    // A link whose target is gone still counts as a route, which lets winePortProblem report the
    // missing device rather than a missing route.
    if (link.isSymLink())
        return {WinePortRoute::Source::Link, link.symLinkTarget()};
    return {};
}

QString portName(int port) {
    return QStringLiteral("COM%1").arg(port);
}

// The Wine server beside the Wine program, else on PATH, else where Debian's wine64 keeps it.
QString wineServerFor(const QString& wine) {
    // A bare name such as "wine" carries no folder to look in and goes straight to PATH.
    if (wine.contains(u'/')) {
        const QString folder = QFileInfo(wine).absolutePath();
        for (const QString& name : {QStringLiteral("wineserver"), QStringLiteral("wineserver64")}) {
            const QFileInfo beside(folder + u'/' + name);
            if (beside.isExecutable())
                return beside.absoluteFilePath();
        }
    }
    const QString onPath = QStandardPaths::findExecutable(QStringLiteral("wineserver"));
    if (!onPath.isEmpty())
        return onPath;
    return QStandardPaths::findExecutable(QStringLiteral("wineserver"),
                                          {QStringLiteral("/usr/lib/wine")});
}

} // namespace

WinePortRoute winePortRoute(const QString& prefix, int port) {
    return routeOf(prefix, portsKeyValues(prefix), port);
}

QMap<int, WinePortRoute> winePortRoutes(const QString& prefix, int highest) {
    // Read before the loop, so that system.reg is not parsed again for each port; the links are
    // still looked up one by one.
    const QMap<int, QString> keyValues = portsKeyValues(prefix);
    QMap<int, WinePortRoute> routes;
    for (int port = 1; port <= highest; ++port) {
        const WinePortRoute route = routeOf(prefix, keyValues, port);
        if (route.source != WinePortRoute::Source::None)
            routes.insert(port, route);
    }
    return routes;
}

PortProblem winePortProblem(const QString& prefix, int port) {
    PortProblem problem{PortProblem::Kind::None, qint16(port), prefix, {}, {}};
    const WinePortRoute route = winePortRoute(prefix, port);
    problem.device = route.device;
    // The order matters: existence is tested before access, since access also fails for a device
    // that is not there and would blame the user's rights for it.
    if (route.source == WinePortRoute::Source::None)
        problem.kind = PortProblem::Kind::NoRoute;
    else if (!QFileInfo::exists(route.device))
        problem.kind = PortProblem::Kind::DeviceMissing;
    else if (::access(QFile::encodeName(route.device).constData(), R_OK | W_OK) != 0) {
        problem.kind = PortProblem::Kind::NoAccess;
        problem.group = QFileInfo(route.device).group();
    }
    return problem;
}

QStringList serialDevices(const QString& deviceFolder) {
    QStringList found;
    const QDir folder(deviceFolder);
    for (const QString& pattern :
         {QStringLiteral("ttyUSB*"), QStringLiteral("ttyACM*"), QStringLiteral("ttyS*")}) {
        // QDir::System is needed because device nodes are not regular files and would otherwise be
        // left out. Each pattern is listed and sorted by itself, which keeps the adapters ahead of
        // the ttyS ports.
        QStringList names = folder.entryList({pattern}, QDir::System | QDir::Files);
        // ttyS10 after ttyS9: by the number, not by the text.
        std::sort(names.begin(), names.end(), [](const QString& a, const QString& b) {
            // Names of one pattern share their prefix, so the shorter one has the smaller number:
            // ttyS9 with five characters comes before ttyS10 with six.
            return a.size() != b.size() ? a.size() < b.size() : a < b;
        });
        for (const QString& name : names)
            found.append(folder.filePath(name));
    }
    return found;
}

bool isCharacterDevice(const QString& path) {
    struct stat status {};
    // stat follows symbolic links, so a link that leads to a character device passes too.
    return ::stat(QFile::encodeName(path).constData(), &status) == 0 && S_ISCHR(status.st_mode);
}

PortMapFailure mapWinePort(const QString& wine, const QString& prefix, int port,
                           const QString& device, int waitMs) {
    PortMapFailure failure{PortMapFailure::Kind::None, qint16(port), {}, 0};
    // Checked before Wine is started, so a wrong path leaves the registry untouched.
    if (!isCharacterDevice(device)) {
        failure.kind = PortMapFailure::Kind::NotADevice;
        failure.detail = device;
        return failure;
    }
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // Both reg and the server wait below run with this environment; without the prefix they would
    // act on the user's default one.
    environment.insert(QStringLiteral("WINEPREFIX"), prefix);
    environment.insert(QStringLiteral("WINEDEBUG"), QStringLiteral("-all"));
    // Turns off Wine's .NET and HTML engines, whose absence could otherwise bring up an install
    // prompt and hold reg up.
    environment.insert(QStringLiteral("WINEDLLOVERRIDES"), QStringLiteral("mscoree,mshtml="));
    QProcess reg;
    reg.setProcessEnvironment(environment);
    // An argument list, never a command line: the device path is the user's text.
    reg.start(wine, {QStringLiteral("reg"), QStringLiteral("add"),
                     QStringLiteral("HKLM\\Software\\Wine\\Ports"), QStringLiteral("/v"),
                     portName(port), QStringLiteral("/t"), QStringLiteral("REG_SZ"),
                     QStringLiteral("/d"), device, QStringLiteral("/f")});
    // waitForFinished is false both when Wine could not be started and when it ran past two
    // minutes.
    if (!reg.waitForFinished(120000) || reg.exitStatus() != QProcess::NormalExit ||
        reg.exitCode() != 0) {
        failure.kind = PortMapFailure::Kind::WineRefused;
        failure.exitCode = reg.exitCode();
        // UnknownError is what QProcess reports when nothing went wrong with the process itself. A
        // reg that ran and exited with 1 therefore gives exit code 1 and an empty detail.
        if (reg.error() != QProcess::UnknownError)
            failure.detail = reg.errorString();
        // Matters after a timeout, when reg is still running.
        reg.kill();
        return failure;
    }
    // Wine reads the key when its server starts: let this one end (it ends by itself a few
    // seconds after the last Wine program of the prefix).
    const QString server = wineServerFor(wine);
    // Without a server program there is nothing to wait with, and the mapping still counts as
    // done: the key is already set.
    if (!server.isEmpty()) {
        QProcess wait;
        wait.setProcessEnvironment(environment);
        wait.start(server, {QStringLiteral("-w")});
        // Running out of time is no failure either; only the waiting process is killed, not the
        // Wine server, and the next line gives it a moment to go.
        if (!wait.waitForFinished(waitMs))
            wait.kill();
        wait.waitForFinished(1000);
    }
    return failure;
}

} // namespace velkar::dock
