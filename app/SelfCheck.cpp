#include "app/SelfCheck.h"

#include "app/DockFaultText.h"
#include "app/PortTexts.h"
#include "collect/DataFetch.h"
#include "collect/FetchLocks.h"
#include "collect/FetchTexts.h"
#include "common/FileSystem.h"
#include "common/FolderPath.h"
#include "common/PortNumber.h"
#include "common/StableStorage.h"
#include "devices/PenLoader.h"
#include "devices/controls/ControlsPenLink.h"
#include "devices/controls/ControlsPenLoader.h"
#include "devices/controls/DockHost.h"
#include "devices/controls/DockProcess.h"
#include "devices/controls/HostFiles.h"
#include "devices/controls/WinePorts.h"
#include "maintain/ImageFolders.h"
#include "maintain/Transfer.h"

#include <QDir>
#include <QFileInfo>
#include <QLocale>

#include <optional>

namespace velkar {
namespace {

using Status = CheckLine::Status;

// The dialogs of the checks: what the fetch would say is kept, not shown, and a question is
// answered "Nei" (the check changes nothing).
class KeptDialogs final : public Dialogs {
public:
    void message(const QString& text, Icon) override { said.append(text); }
    bool askYesNo(const QString&) override { return false; }
    QString inputBox(const QString&, const QString&, const QString&) override { return {}; }
    // What was said since the last call, as one text.
    QString take() {
        const QString text = said.join(kNewLine);
        said.clear();
        return text;
    }
    QStringList said;
};

CheckLine ok(const QString& name, const QString& found) {
    return {name, Status::Ok, found, {}};
}

CheckLine warning(const QString& name, const QString& found, const QString& remedy) {
    return {name, Status::Warning, found, remedy};
}

CheckLine fault(const QString& name, const QString& found, const QString& remedy) {
    return {name, Status::Fault, found, remedy};
}

CheckLine checkPort(const QString& portText) {
    const QString name = QStringLiteral("Port");
    if (const QString text = portFaultText(portText); !text.isEmpty())
        return fault(name,
                     portText.isEmpty() ? QStringLiteral("ingen port er satt")
                                        : QStringLiteral("«%1»").arg(portText),
                     text);
    return ok(name, QStringLiteral("COM%1").arg(*portFromText(portText)));
}

QString freeSpaceText(qint64 bytes) {
    return QLocale(QLocale::NorwegianBokmal).formattedDataSize(bytes) + QStringLiteral(" ledig");
}

// The room left in the data folder; nothing when the system cannot tell.
std::optional<CheckLine> checkFreeSpace(const QString& folder) {
    const QString name = QStringLiteral("Ledig plass");
    const std::optional<qint64> free = fs::freeBytes(folder);
    if (!free)
        return std::nullopt;
    if (*free < kFolderFullBelowBytes)
        return warning(name, freeSpaceText(*free), fullFolderText());
    return ok(name, freeSpaceText(*free));
}

const QString kFileSystem = QStringLiteral("Filsystem");

// "lokal (ext4)", "nettverk (cifs)".
QString fileSystemText(const QString& folder) {
    const fs::FileSystemKind kind = fs::fileSystemOf(folder);
    return QStringLiteral("%1 (%2)").arg(
        kind.network ? QStringLiteral("nettverk") : QStringLiteral("lokal"), kind.type);
}

// The data folder as the fetch meets it: its locks (no other fetch may hold them), the write
// check, and the locks that must hold after it; then its file system and free space. The locks
// go when the check ends.
QList<CheckLine> checkDataFolder(Services& services, const QString& folder,
                                 std::optional<qint16> port) {
    QList<CheckLine> lines;
    const QString name = QStringLiteral("Datamappe");
    if (folder.trimmed().isEmpty()) {
        lines << fault(name, QStringLiteral("ingen er valgt"), noDataFolderText());
        return lines;
    }
    KeptDialogs kept;
    Services quiet = withDialogs(services, kept);
    FetchLocks locks;
    const QString locksName = QStringLiteral("Annen henting");
    if (const auto stop = lockFolderAndPort(kept, folder, port.value_or(0), locks)) {
        if (*stop == FetchOutcome::Kind::Busy)
            lines << fault(locksName, QStringLiteral("mappen eller porten er i bruk"), kept.take());
        else // its file system cannot keep the other workstations out
            lines << fault(kFileSystem, fileSystemText(folder), kept.take());
        return lines;
    }
    FetchState fetch;
    SjekkMappen(quiet, folder, fetch);
    if (fetch.MappeNektet) {
        lines << fault(name, folder, kept.take());
        return lines;
    }
    lines << ok(name, QStringLiteral("%1 kan skrives").arg(fetch.DataMappe));
    const QString fileSystem = fileSystemText(fetch.DataMappe);
    if (folderLocksHeld(kept, fetch.DataMappe, locks))
        lines << fault(kFileSystem, fileSystem, kept.take());
    else
        lines << ok(kFileSystem, fileSystem + QStringLiteral("; låsen mot andre maskiner holder"));
    lines << ok(locksName, QStringLiteral("ingen annen henting bruker mappen eller porten"));
    if (const std::optional<CheckLine> space = checkFreeSpace(fetch.DataMappe))
        lines << *space;
    return lines;
}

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
    return CheckLine{QStringLiteral("Dokkprogram"), Status::Fault, found, remedy};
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

// The images the maintenance page loads, for each pen type and job.
QList<CheckLine> checkImages(Services& services) {
    QList<CheckLine> lines;
    const QString supplier =
        services.settings
            .LeseInnstilling(kApplicationTitle, kSupplierSection, kSupplierAddressKey, QString())
            .trimmed();
    for (const QString& type : {PenLoader::kTypeXbq, PenLoader::kTypeLbb}) {
        for (const QString& job : {QStringLiteral("OS"), kProgramJob}) {
            const QString image = imageFileFor(type, job);
            const QString path = findImage(services, image);
            const QString name = QStringLiteral("Bilde %1").arg(image);
            if (path.isEmpty())
                lines << warning(
                    name, QStringLiteral("mangler"),
                    missingFileMessage(image, imageFolders(services).first(), supplier));
            else
                lines << ok(name, QDir::toNativeSeparators(path));
        }
    }
    return lines;
}

} // namespace

QString noDataFolderText() {
    return QStringLiteral("Ingen datamappe er valgt. Velg den i vinduet, på siden «Vedlikehold "
                          "OPL9725», eller gi den med --mappe.");
}

QString statusWord(CheckLine::Status status) {
    switch (status) {
    case Status::Ok:
        break;
    case Status::Warning:
        return QStringLiteral("advarsel");
    case Status::Fault:
        return QStringLiteral("feil");
    }
    return QStringLiteral("ok");
}

QList<CheckLine> runSelfCheck(Services& services, const SelfCheckInput& input) {
    QList<CheckLine> lines;
    lines << checkPort(input.portText);
    const std::optional<qint16> port =
        lines.last().status == Status::Ok ? portFromText(input.portText) : std::nullopt;
    lines << checkDataFolder(services, input.dataFolder, port);
    if (input.dockOptions)
        lines << checkDock(*input.dockOptions, port);
    else
        lines << ok(QStringLiteral("Dokk"), QStringLiteral("den virtuelle pennen"));
    lines << checkImages(services);
    return lines;
}

} // namespace velkar
