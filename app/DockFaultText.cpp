#include "app/DockFaultText.h"

#include "app/PortTexts.h"

#include <QDir>

namespace velkar {
namespace {

using dock::DockFault;
using dock::hresultText;

const QString kNewLine = QStringLiteral("\r\n");
constexpr quint32 kClassNotRegistered = 0x80040154; // REGDB_E_CLASSNOTREG
constexpr quint32 kInvalidClassString = 0x800401F3; // CO_E_CLASSSTRING: unknown ProgID
constexpr quint32 kNotLicensed = 0x80040112;        // CLASS_E_NOTLICENSED
constexpr quint32 kFileNotFound = 0x80070002;       // the registered file is not there
constexpr quint32 kModuleNotFound = 0x8007007E;     // a DLL it needs is missing
constexpr quint32 kBadExeFormat = 0x800700C1;       // a file of another architecture

QString shortened(const QByteArray& bytes) {
    constexpr qsizetype kShown = 80;
    QString text = QString::fromUtf8(bytes.left(kShown)).trimmed();
    if (bytes.size() > kShown)
        text += QStringLiteral("…");
    return text;
}

QString inSeconds(int ms) {
    const int seconds = (ms + 999) / 1000;
    return seconds == 1 ? QStringLiteral("1 sekund") : QStringLiteral("%1 sekunder").arg(seconds);
}

QString bits(const QString& architecture) {
    return architecture == QStringLiteral("x64") ? QStringLiteral("64") : QStringLiteral("32");
}

// ": <the host's last line>" after the news of its death, when it left one.
QString lastWords(const QByteArray& line) {
    return line.isEmpty() ? QString() : QStringLiteral(": ") + shortened(line);
}

// Why the connection broke, as the message names it in brackets.
QString brokenReason(const DockFault& fault) {
    using Cause = DockFault::Cause;
    switch (fault.cause) {
    case Cause::WriteFailed:
        return QStringLiteral("kunne ikke skrive til dokkprogrammet");
    case Cause::CallTooLong:
        return QStringLiteral("kallet %1 ble ikke ferdig på %2")
            .arg(fault.member, inSeconds(fault.limitMs));
    case Cause::NotUnderstood:
        return QStringLiteral("dokkprogrammet forstod ikke forespørselen: %1 %2")
            .arg(hresultText(fault.hresult), fault.reason);
    case Cause::UnreadableAnswer:
        return QStringLiteral("uforståelig svar «%1»").arg(shortened(fault.line));
    case Cause::UnreadableMessage:
        return QStringLiteral("uforståelig melding «%1»").arg(shortened(fault.line));
    case Cause::UnexpectedAnswer:
        return QStringLiteral("svar på en forespørsel som ikke ble sendt (%1)")
            .arg(shortened(fault.line));
    case Cause::NoHello:
        return QStringLiteral("dokkprogrammet hilste ikke, men skrev «%1»")
            .arg(shortened(fault.line));
    case Cause::UnexpectedCreation:
        return QStringLiteral("uventet svar på opprettelsen av %1").arg(fault.progId);
    case Cause::LineTooLong:
        return QStringLiteral("en linje fra dokkprogrammet var for lang");
    case Cause::Crashed:
        return QStringLiteral("dokkprogrammet krasjet") + lastWords(fault.line);
    case Cause::Exited:
        return QStringLiteral("dokkprogrammet avsluttet med kode %1").arg(fault.exitCode) +
               lastWords(fault.line);
    case Cause::Silent:
        return QStringLiteral("dokkprogrammet svarte ikke på %1").arg(inSeconds(fault.limitMs));
    case Cause::Closed:
    case Cause::None:
        break;
    }
    return QStringLiteral("forbindelsen ble stengt");
}

QString brokenText(const DockFault& fault) {
    return QStringLiteral("Forbindelsen med dokkprogrammet ble brutt (%1).")
               .arg(brokenReason(fault)) +
           kNewLine + QStringLiteral("Sjekk at dokken er koblet til, og prøv igjen.");
}

QString hostMissingText(const DockFault& fault) {
    return QStringLiteral("Finner ikke dokkprogrammet velkar-dock.exe (%1).")
               .arg(QDir::toNativeSeparators(fault.path)) +
           kNewLine +
           QStringLiteral("Installer Velkar på nytt, eller sett VELKAR_DOCK_HOST til "
                          "dokkprogrammets sti.");
}

QString wineMissingText(const DockFault& fault) {
    return QStringLiteral("Finner ikke Wine (%1), som trengs for å nå pennens dokk.")
               .arg(fault.path) +
           kNewLine +
           QStringLiteral("Installer Wine, eller sett VELKAR_WINE til Wine-programmets sti.");
}

QString winePrefixMissingText(const DockFault& fault) {
    return QStringLiteral("Wine-prefikset %1 finnes ikke, så pennens styringsprogram kan ikke "
                          "være installert der.")
               .arg(fault.path) +
           kNewLine +
           QStringLiteral("Installer driverpakken fra pennens produsent i det prefikset, eller "
                          "sett WINEPREFIX til prefikset der den er installert.");
}

QString hostNotStartedText(const DockFault& fault) {
    return QStringLiteral("Dokkprogrammet kunne ikke startes (%1: %2).")
               .arg(QDir::toNativeSeparators(fault.path), fault.reason) +
           kNewLine +
           (fault.startedByWine
                ? QStringLiteral("Installer Velkar på nytt, og sjekk at Wine er installert.")
                : QStringLiteral("Installer Velkar på nytt."));
}

// The hello of a host of another installation: another protocol, or the wrong architecture.
QString wrongHostText(const DockFault& fault) {
    const bool rightVersion = fault.version == fault.expectedVersion;
    const QString found =
        rightVersion ? QStringLiteral("et %1-biters dokkprogram").arg(bits(fault.architecture))
                     : QStringLiteral("protokollversjon %1").arg(fault.version);
    const QString expected =
        rightVersion ? QStringLiteral("det %1-biters som pennens styringsprogram trenger")
                           .arg(bits(fault.expectedArchitecture))
                     : QStringLiteral("versjon %1").arg(fault.expectedVersion);
    return QStringLiteral("Dokkprogrammet %1 hører til en annen utgave av Velkar (%2, ventet %3).")
               .arg(QDir::toNativeSeparators(fault.path), found, expected) +
           kNewLine + QStringLiteral("Installer Velkar på nytt.");
}

// What to do about a DLL that a control needs and that is missing. Under Wine the runtimes of
// the controls' era come from winetricks.
QString missingDllRemedy(const QString& dll, const DockFault& fault) {
    if (!fault.underWine)
        return QStringLiteral("Installer driverpakken fra pennens produsent på nytt; den skal "
                              "ha med %1.")
            .arg(dll);
    static const QMap<QString, QString> kWinetricks{
        {QStringLiteral("msvbvm60.dll"), QStringLiteral("vb6run")},
        {QStringLiteral("mfc42.dll"), QStringLiteral("mfc42")},
        {QStringLiteral("mfc42u.dll"), QStringLiteral("mfc42")},
        {QStringLiteral("msvcp60.dll"), QStringLiteral("vcrun6")},
        {QStringLiteral("msvcirt.dll"), QStringLiteral("vcrun6")},
        {QStringLiteral("mfc71.dll"), QStringLiteral("vcrun2003")},
        {QStringLiteral("msvcr71.dll"), QStringLiteral("vcrun2003")},
        {QStringLiteral("msvcp71.dll"), QStringLiteral("vcrun2003")},
    };
    const QString verb = kWinetricks.value(dll.toLower());
    if (!verb.isEmpty())
        return QStringLiteral("Installer den i Wine-prefikset: WINEPREFIX=%1 winetricks %2")
            .arg(fault.winePrefix, verb);
    return QStringLiteral("Legg %1 i Wine-prefikset %2 (mappen drive_c/windows/system32, eller "
                          "syswow64 i et 64-biters prefiks), eller installer driverpakken fra "
                          "pennens produsent på nytt.")
        .arg(dll, fault.winePrefix);
}

// Why a control could not be created, from what the host found out, and what to do about it.
QString controlNotCreatedText(const DockFault& fault) {
    const QString& progId = fault.progId;
    const QString server =
        fault.details.value(QStringLiteral("server")).asText().value_or(QString());
    const QString installHere =
        fault.underWine
            ? QStringLiteral("Installer driverpakken fra pennens produsent i Wine-prefikset %1.")
                  .arg(fault.winePrefix)
            : QStringLiteral("Installer driverpakken fra pennens produsent.");
    switch (fault.hresult) {
    case kClassNotRegistered:
    case kInvalidClassString:
        return QStringLiteral("Pennens styringsprogram (%1) er ikke installert for denne brukeren.")
                   .arg(progId) +
               kNewLine + installHere;
    case kNotLicensed:
        return QStringLiteral("Pennens styringsprogram (%1) krever en lisensnøkkel, og lisensen "
                              "er ikke installert på denne maskinen.")
                   .arg(progId) +
               kNewLine +
               QStringLiteral("Legg nøkkelen fra pennens produsent i %1, under [Dokk] som "
                              "Lisens.%2=<nøkkel>, eller installer driverpakken med lisensen.")
                   .arg(fault.licenceKeyPlace.isEmpty() ? QStringLiteral("innstillingene")
                                                        : fault.licenceKeyPlace,
                        progId);
    case kFileNotFound:
        if (!server.isEmpty())
            return QStringLiteral("Pennens styringsprogram (%1) er registrert, men filen %2 "
                                  "finnes ikke.")
                       .arg(progId, server) +
                   kNewLine +
                   QStringLiteral("Installer driverpakken fra pennens produsent på nytt.");
        break;
    case kModuleNotFound:
        if (const auto missing = fault.details.value(QStringLiteral("missing")).asText())
            return QStringLiteral("Pennens styringsprogram (%1) kunne ikke startes: %2 trenger "
                                  "%3, som mangler.")
                       .arg(progId, server.isEmpty() ? progId : server, *missing) +
                   kNewLine + missingDllRemedy(*missing, fault);
        break;
    case kBadExeFormat:
        if (const auto machine = fault.details.value(QStringLiteral("machine")).asText())
            return QStringLiteral("Pennens styringsprogram (%1, filen %2) er %3-biters og kan ikke "
                                  "lastes av dokkprogrammet %4.")
                       .arg(progId, server, bits(*machine), QDir::toNativeSeparators(fault.path)) +
                   kNewLine + QStringLiteral("Installer Velkar på nytt.");
        break;
    default:
        break;
    }
    return QStringLiteral("Pennens styringsprogram (%1) kunne ikke startes (%2 %3).")
               .arg(progId, hresultText(fault.hresult), fault.reason) +
           kNewLine + installHere;
}

QString callRefusedText(const DockFault& fault) {
    return QStringLiteral("Pennens styringsprogram avviste kallet %1 (%2 %3).")
               .arg(fault.member, hresultText(fault.hresult), fault.reason) +
           kNewLine +
           QStringLiteral("Sjekk at dokken er koblet til og at driverpakken fra pennens "
                          "produsent er riktig installert, og prøv igjen.");
}

QString answerUnusableText(const DockFault& fault) {
    const QString detail = fault.result
                               ? QStringLiteral("resultatet %1")
                                     .arg(QString::fromUtf8(dock::formatValue(*fault.result)))
                               : QStringLiteral("intet resultat");
    return QStringLiteral("Pennens styringsprogram ga et uventet svar på kallet %1 (%2).")
               .arg(fault.member, detail) +
           kNewLine +
           QStringLiteral("Sjekk at driverpakken fra pennens produsent er riktig installert, og "
                          "prøv igjen.");
}

} // namespace

QString dockFaultText(const DockFault& fault) {
    using Kind = DockFault::Kind;
    switch (fault.kind) {
    case Kind::HostMissing:
        return hostMissingText(fault);
    case Kind::WineMissing:
        return wineMissingText(fault);
    case Kind::WinePrefixMissing:
        return winePrefixMissingText(fault);
    case Kind::HostNotStarted:
        return hostNotStartedText(fault);
    case Kind::WrongHost:
        return wrongHostText(fault);
    case Kind::ControlNotCreated:
        return controlNotCreatedText(fault);
    case Kind::CallRefused:
        return callRefusedText(fault);
    case Kind::AnswerUnusable:
        return answerUnusableText(fault);
    case Kind::PortUnusable:
        return portProblemText(fault.portProblem);
    case Kind::ConnectionBroken:
        break;
    }
    return brokenText(fault);
}

} // namespace velkar
