#include "app/DockCheck.h"

#include "app/DockFaultText.h"
#include "app/PortTexts.h"
#include "collect/FetchTexts.h"
#include "devices/controls/ControlsPenLink.h"
#include "devices/controls/ControlsPenLoader.h"
#include "devices/controls/DockHost.h"
#include "devices/controls/DockProcess.h"
#include "devices/controls/HostFiles.h"
#include "devices/controls/WinePorts.h"

#include <QDir>

namespace velkar {
namespace {

using check::fault;
using check::KeptDialogs;
using check::ok;
using check::warning;

// Where COM<port> leads under Wine, and whether the user may use the device there.
CheckLine checkWinePort(const QString& prefix, qint16 port) {
    const QString name = QStringLiteral("Port i Wine");
    const dock::PortProblem problem = dock::winePortProblem(prefix, port);
    if (problem.found())
        return fault(name, QStringLiteral("COM%1").arg(port), portProblemText(problem));
    const dock::WinePortRoute route = dock::winePortRoute(prefix, port);
    const QString via = route.source == dock::WinePortRoute::Source::PortsKey
                            ? QStringLiteral("verdien under HKLM\\Software\\Wine\\Ports")
                            : QStringLiteral("Wines egen lenke i dosdevices");
    return ok(name, QStringLiteral("COM%1 går til %2 (%3)").arg(port).arg(route.device, via));
}

#ifdef Q_OS_WIN
// Whether COM<port> is there and free, opened for a moment as the controls open it.
CheckLine checkWindowsPort(qint16 port) {
    const QString name = QStringLiteral("Port i Windows");
    const dock::WindowsPortState state = dock::windowsPortState(port);
    if (state.kind == dock::WindowsPortState::Kind::Free)
        return ok(name, QStringLiteral("COM%1 finnes og er ledig").arg(port));
    return fault(name, QStringLiteral("COM%1").arg(port), windowsPortText(port, state));
}
#endif

// Where the host program is, and off Windows Wine and its prefix.
QList<CheckLine> dockFound(const dock::DockOptions& options, const QString& wine) {
    const QString architecture = dock::programArchitecture(options.hostProgram);
    QString host = QStringLiteral("pennens styringsprogram %1")
                       .arg(QDir::toNativeSeparators(options.hostProgram));
    if (!architecture.isEmpty())
        host += QStringLiteral(" (%1)").arg(architecture);
    QList<CheckLine> lines{ok(QStringLiteral("Dokk"), host)};
    if (options.wineProgram.isEmpty())
        return lines;
    QString prefix = QStringLiteral("%1, prefikset %2").arg(wine, options.paths.winePrefix);
    if (const QString bits = dock::winePrefixArchitecture(options.paths.winePrefix);
        !bits.isEmpty())
        prefix += QStringLiteral(" (%1)").arg(bits);
    return lines << ok(QStringLiteral("Wine"), prefix);
}

// The host, Wine or the prefix missing.
CheckLine dockMissing(const dock::DockOptions& options, const dock::DockFault& missing) {
    const bool host = missing.kind == dock::DockFault::Kind::HostMissing;
    return fault(host ? QStringLiteral("Dokk") : QStringLiteral("Wine"),
                 host ? QStringLiteral("pennens styringsprogram") : missing.path,
                 dockFaultText(dock::inContext(missing, options)));
}

// A 32-bit host that Wine did not start: Wine may lack its 32-bit part.
bool thirtyTwoBitsMissing(const dock::DockOptions& options, const dock::DockFault& fault) {
    const bool beforeHello = fault.kind == dock::DockFault::Kind::HostNotStarted ||
                             fault.kind == dock::DockFault::Kind::ConnectionBroken;
    return beforeHello && !options.wineProgram.isEmpty() &&
           dock::programArchitecture(options.hostProgram) == QStringLiteral("x86");
}

CheckLine hostFault(const dock::DockOptions& options, const dock::DockFault& fault) {
    QString remedy = dockFaultText(fault);
    if (thirtyTwoBitsMissing(options, fault))
        remedy += kNewLine + QStringLiteral("Dokkprogrammet er et 32-biters Windows-program: kan "
                                            "ikke Wine kjøre slike, installer Wines 32-biters del "
                                            "(på Debian pakken wine32).");
    const QString found =
        fault.kind == dock::DockFault::Kind::WrongHost
            ? QStringLiteral("svarte: protokoll %1, %2").arg(fault.version).arg(fault.architecture)
            : QStringLiteral("startet ikke, eller svarte ikke");
    return check::fault(QStringLiteral("Dokkprogram"), found, remedy);
}

QString hresultText(quint32 hresult) {
    return QString::number(hresult, 16).toUpper().rightJustified(8, QLatin1Char('0'));
}

bool licenceKeyStored(const dock::DockOptions& options, const QString& progId) {
    return options.licenceKey && !options.licenceKey(progId).isEmpty();
}

// Whether the control needs a licence and where it has one; nothing when its file did not load.
QString licenceFact(const dock::DockOptions& options, const dock::HostProbe::Control& control) {
    const QMap<QString, dock::Value>& found = control.registration;
    if (!found.contains(QStringLiteral("licensed")))
        return {};
    if (found.value(QStringLiteral("licensed")).integer == 0)
        return QStringLiteral("krever ingen lisens");
    if (found.value(QStringLiteral("machinelicence")).integer != 0)
        return QStringLiteral("krever lisens: installert på maskinen");
    if (licenceKeyStored(options, control.progId))
        return QStringLiteral("krever lisens: nøkkelen er lagret");
    return QStringLiteral("krever lisens: verken installert eller lagret");
}

// What the host found of a control before it was made: where it is registered, its file, a DLL
// the file misses, and its licence.
QStringList registrationFacts(const dock::DockOptions& options,
                              const dock::HostProbe::Control& control) {
    const QMap<QString, dock::Value>& found = control.registration;
    if (found.isEmpty())
        return {};
    QStringList facts;
    if (found.contains(QStringLiteral("view")))
        facts << QStringLiteral("registrert i %1-biters register")
                     .arg(found.value(QStringLiteral("view")).text);
    if (found.contains(QStringLiteral("server"))) {
        QString file = QStringLiteral("fil %1").arg(found.value(QStringLiteral("server")).text);
        if (found.contains(QStringLiteral("found")))
            file += QStringLiteral(", som ikke finnes");
        else if (found.contains(QStringLiteral("machine")))
            file += QStringLiteral(" (%1)").arg(found.value(QStringLiteral("machine")).text);
        facts << file;
    }
    if (found.contains(QStringLiteral("missing")))
        facts << QStringLiteral("%1 mangler").arg(found.value(QStringLiteral("missing")).text);
    if (const QString licence = licenceFact(options, control); !licence.isEmpty())
        facts << licence;
    return facts;
}

// One of the maker's controls: what the host found of it, and whether it was created and
// released.
CheckLine controlLine(const dock::DockOptions& options, const dock::HostProbe::Control& control) {
    const QString name = QStringLiteral("Kontroll %1").arg(control.progId);
    QStringList facts = registrationFacts(options, control);
    if (!control.fault) {
        facts << QStringLiteral("laget og frigitt");
        return ok(name, facts.join(QStringLiteral("; ")));
    }
    facts << (control.fault->kind == dock::DockFault::Kind::ControlNotCreated
                  ? QStringLiteral("kunne ikke lages (%1)").arg(hresultText(control.fault->hresult))
                  : QStringLiteral("kunne ikke lages"));
    return fault(name, facts.join(QStringLiteral("; ")), dockFaultText(*control.fault));
}

// The host started as a fetch starts it, its hello, and each control created and released as
// the window makes them: no property is set and no method called, so the pen is not woken.
QList<CheckLine> checkHost(const dock::DockOptions& options) {
    KeptDialogs kept;
    dock::DockHost host(kept, options);
    const dock::HostProbe probe =
        host.probe({ControlsPenLink::kProgId, ControlsPenLoader::kProgId});
    if (probe.hostFault)
        return {hostFault(options, *probe.hostFault)};
    QString found =
        QStringLiteral("svarte: protokoll %1, %2").arg(probe.version).arg(probe.architecture);
    if (!options.wineProgram.isEmpty() && probe.architecture == QStringLiteral("x86"))
        found += QStringLiteral("; Wine kjører 32-biters program");
    QList<CheckLine> lines{ok(QStringLiteral("Dokkprogram"), found)};
    for (const dock::HostProbe::Control& control : probe.controls)
        lines << controlLine(options, control);
    return lines;
}

} // namespace

// The maker's controls: the host program, and off Windows Wine and its prefix; the host and the
// controls themselves; where COM<port> leads under Wine.
QList<CheckLine> checkDock(const dock::DockOptions& options, std::optional<qint16> port) {
    QList<CheckLine> lines;
    const auto located = dock::DockProcess::locate(options);
    if (const auto* missing = std::get_if<dock::DockFault>(&located))
        return {dockMissing(options, *missing)};
    lines << dockFound(options, std::get<dock::DockProcess::Launch>(located).program);
    lines << checkHost(options);
    if (!port)
        return lines;
    const bool underWine = !options.wineProgram.isEmpty();
    if (*port > 9 && options.portTexts.beyondNamedPorts)
        lines << warning(QStringLiteral("Portnummer"), QStringLiteral("COM%1").arg(*port),
                         options.portTexts.beyondNamedPorts(*port, underWine));
    if (underWine)
        lines << checkWinePort(options.paths.winePrefix, *port);
#ifdef Q_OS_WIN
    else
        lines << checkWindowsPort(*port);
#endif
    return lines;
}

} // namespace velkar
