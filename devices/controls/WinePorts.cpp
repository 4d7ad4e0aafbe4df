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

const QString kNewLine = QStringLiteral("\r\n");

// The values of [Software\\Wine\\Ports] in the prefix's system.reg, by port number, as Wine
// saves them:
//     [Software\\Wine\\Ports] 1700000000
//     "COM1"="/dev/ttyUSB0"
// Names are matched without regard to case, as the registry does. The file is read once.
QMap<int, QString> portsKeyValues(const QString& prefix) {
    QMap<int, QString> values;
    QFile file(prefix + QStringLiteral("/system.reg"));
    if (!file.open(QIODevice::ReadOnly))
        return values;
    static const QRegularExpression value(
        QStringLiteral("^\"COM([0-9]+)\"=\"((?:[^\"\\\\]|\\\\.)*)\""),
        QRegularExpression::CaseInsensitiveOption);
    bool inPorts = false;
    while (!file.atEnd()) {
        const QString line = QString::fromUtf8(file.readLine()).trimmed();
        if (line.startsWith(u'[')) {
            inPorts =
                line.startsWith(QStringLiteral("[Software\\\\Wine\\\\Ports]"), Qt::CaseInsensitive);
            continue;
        }
        if (!inPorts)
            continue;
        const QRegularExpressionMatch match = value.match(line);
        if (match.hasMatch())
            values.insert(match.captured(1).toInt(),
                          match.captured(2).replace(QStringLiteral("\\\\"), QStringLiteral("\\")));
    }
    return values;
}

// The route of one port, from the Ports key's values already read.
WinePortRoute routeOf(const QString& prefix, const QMap<int, QString>& keyValues, int port) {
    const QString fromKey = keyValues.value(port);
    if (!fromKey.isEmpty())
        return {WinePortRoute::Source::PortsKey, fromKey};
    const QFileInfo link(prefix + QStringLiteral("/dosdevices/com%1").arg(port));
    if (link.isSymLink())
        return {WinePortRoute::Source::Link, link.symLinkTarget()};
    return {};
}

QString portName(int port) {
    return QStringLiteral("COM%1").arg(port);
}

QString mapRemedy(int port) {
    return QStringLiteral("Koble %1 til dokkens enhet: dobbeltklikk på portnummeret på siden "
                          "«Vedlikehold OPL9725» og velg enheten (Velkar setter da verdien %1 "
                          "under HKLM\\Software\\Wine\\Ports).")
        .arg(portName(port));
}

// The Wine server beside the Wine program, else on PATH, else where Debian's wine64 keeps it.
QString wineServerFor(const QString& wine) {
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
    const QMap<int, QString> keyValues = portsKeyValues(prefix);
    QMap<int, WinePortRoute> routes;
    for (int port = 1; port <= highest; ++port) {
        const WinePortRoute route = routeOf(prefix, keyValues, port);
        if (route.source != WinePortRoute::Source::None)
            routes.insert(port, route);
    }
    return routes;
}

QString winePortProblem(const QString& prefix, int port) {
    const WinePortRoute route = winePortRoute(prefix, port);
    if (route.source == WinePortRoute::Source::None)
        return QStringLiteral("Porten %1 finnes ikke i Wine-prefikset %2, så pennen kan ikke nås "
                              "der.")
                   .arg(portName(port), prefix) +
               kNewLine + mapRemedy(port);
    const QByteArray device = QFile::encodeName(route.device);
    if (!QFileInfo::exists(route.device))
        return QStringLiteral("Porten %1 går i Wine til %2, som ikke finnes.")
                   .arg(portName(port), route.device) +
               kNewLine + QStringLiteral("Sjekk at dokken er koblet til, eller:") + kNewLine +
               mapRemedy(port);
    if (::access(device.constData(), R_OK | W_OK) != 0) {
        const QString group = QFileInfo(route.device).group();
        return QStringLiteral("Du har ikke lov til å lese og skrive %1, som porten %2 går til i "
                              "Wine.")
                   .arg(route.device, portName(port)) +
               kNewLine +
               QStringLiteral("Legg deg til i gruppen %1 (sudo adduser \"$USER\" %1), og logg inn "
                              "på nytt.")
                   .arg(group.isEmpty() ? QStringLiteral("dialout") : group);
    }
    return {};
}

QString winePortDescription(const QString& prefix, int port) {
    const WinePortRoute route = winePortRoute(prefix, port);
    if (route.source == WinePortRoute::Source::None)
        return QStringLiteral("%1 går ikke til noen enhet i Wine").arg(portName(port));
    return QStringLiteral("%1 går til %2").arg(portName(port), route.device);
}

QStringList serialDevices(const QString& deviceFolder) {
    QStringList found;
    const QDir folder(deviceFolder);
    for (const QString& pattern :
         {QStringLiteral("ttyUSB*"), QStringLiteral("ttyACM*"), QStringLiteral("ttyS*")}) {
        QStringList names = folder.entryList({pattern}, QDir::System | QDir::Files);
        // ttyS10 after ttyS9: by the number, not by the text.
        std::sort(names.begin(), names.end(), [](const QString& a, const QString& b) {
            return a.size() != b.size() ? a.size() < b.size() : a < b;
        });
        for (const QString& name : names)
            found.append(folder.filePath(name));
    }
    return found;
}

bool isCharacterDevice(const QString& path) {
    struct stat status {};
    return ::stat(QFile::encodeName(path).constData(), &status) == 0 && S_ISCHR(status.st_mode);
}

bool mapWinePort(const QString& wine, const QString& prefix, int port, const QString& device,
                 QString& error, int waitMs) {
    if (!isCharacterDevice(device)) {
        error = QStringLiteral("%1 er ingen enhet for en seriell port.").arg(device);
        return false;
    }
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("WINEPREFIX"), prefix);
    environment.insert(QStringLiteral("WINEDEBUG"), QStringLiteral("-all"));
    environment.insert(QStringLiteral("WINEDLLOVERRIDES"), QStringLiteral("mscoree,mshtml="));
    QProcess reg;
    reg.setProcessEnvironment(environment);
    // An argument list, never a command line: the device path is the user's text.
    reg.start(wine, {QStringLiteral("reg"), QStringLiteral("add"),
                     QStringLiteral("HKLM\\Software\\Wine\\Ports"), QStringLiteral("/v"),
                     portName(port), QStringLiteral("/t"), QStringLiteral("REG_SZ"),
                     QStringLiteral("/d"), device, QStringLiteral("/f")});
    if (!reg.waitForFinished(120000) || reg.exitStatus() != QProcess::NormalExit ||
        reg.exitCode() != 0) {
        error = QStringLiteral("Wine kunne ikke sette verdien %1 under "
                               "HKLM\\Software\\Wine\\Ports (%2).")
                    .arg(portName(port), reg.error() == QProcess::UnknownError
                                             ? QStringLiteral("kode %1").arg(reg.exitCode())
                                             : reg.errorString());
        reg.kill();
        return false;
    }
    // Wine reads the key when its server starts: let this one end (it ends by itself a few
    // seconds after the last Wine program of the prefix).
    const QString server = wineServerFor(wine);
    if (!server.isEmpty()) {
        QProcess wait;
        wait.setProcessEnvironment(environment);
        wait.start(server, {QStringLiteral("-w")});
        if (!wait.waitForFinished(waitMs))
            wait.kill();
        wait.waitForFinished(1000);
    }
    return true;
}

} // namespace velkar::dock
