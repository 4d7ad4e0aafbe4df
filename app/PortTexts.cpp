#include "app/PortTexts.h"

#include "common/SystemReason.h"

namespace velkar {
namespace {

const QString kNewLine = QStringLiteral("\r\n");

QString portName(int port) {
    return QStringLiteral("COM%1").arg(port);
}

QString mapRemedy(int port) {
    return QStringLiteral("Koble %1 til dokkens enhet: dobbeltklikk på portnummeret på siden "
                          "«Vedlikehold OPL9725» og velg enheten (Velkar setter da verdien %1 "
                          "under HKLM\\Software\\Wine\\Ports).")
        .arg(portName(port));
}

QString beyondNamedPortsText(qint16 port, bool canMap) {
    return QStringLiteral("Pennens styringsprogram åpner trolig bare portene COM1 til COM9, og "
                          "når da ikke dokken på COM%1.")
               .arg(port) +
           kNewLine +
           (canMap ? QStringLiteral("Velg en port fra 1 til 9 og koble den til dokkens enhet.")
                   : QStringLiteral("Gi dokken et portnummer fra 1 til 9 i Enhetsbehandling "
                                    "(Porter (COM og LPT), dokkens port, Egenskaper, "
                                    "Portinnstillinger, Avansert), og velg det her."));
}

QString routesText(const QMap<int, QString>& routes) {
    QStringList shown;
    for (auto it = routes.cbegin(); it != routes.cend(); ++it)
        shown.append(QStringLiteral("COM%1 → %2").arg(it.key()).arg(it.value()));
    return shown.isEmpty() ? QStringLiteral("I Wine går ingen COM-port til en enhet ennå.")
                           : QStringLiteral("I Wine: ") + shown.join(QStringLiteral(", "));
}

QString mapFailureText(const dock::PortMapFailure& failure) {
    using Kind = dock::PortMapFailure::Kind;
    switch (failure.kind) {
    case Kind::None:
        break;
    case Kind::NotHere:
        return QStringLiteral("Portene settes i Windows, ikke her.");
    case Kind::WineMissing:
        return QStringLiteral("Finner ikke Wine (%1).").arg(failure.detail);
    case Kind::NotADevice:
        return QStringLiteral("%1 er ingen enhet for en seriell port.").arg(failure.detail);
    case Kind::WineRefused:
        return QStringLiteral("Wine kunne ikke sette verdien %1 under "
                              "HKLM\\Software\\Wine\\Ports (%2).")
            .arg(portName(failure.port), failure.detail.isEmpty()
                                             ? QStringLiteral("kode %1").arg(failure.exitCode)
                                             : failure.detail);
    }
    return {};
}

} // namespace

QString portProblemText(const dock::PortProblem& problem) {
    using Kind = dock::PortProblem::Kind;
    const QString port = portName(problem.port);
    switch (problem.kind) {
    case Kind::None:
        break;
    case Kind::NoRoute:
        return QStringLiteral("Porten %1 finnes ikke i Wine-prefikset %2, så pennen kan ikke nås "
                              "der.")
                   .arg(port, problem.prefix) +
               kNewLine + mapRemedy(problem.port);
    case Kind::DeviceMissing:
        return QStringLiteral("Porten %1 går i Wine til %2, som ikke finnes.")
                   .arg(port, problem.device) +
               kNewLine + QStringLiteral("Sjekk at dokken er koblet til, eller:") + kNewLine +
               mapRemedy(problem.port);
    case Kind::NoAccess:
        return QStringLiteral("Du har ikke lov til å lese og skrive %1, som porten %2 går til i "
                              "Wine.")
                   .arg(problem.device, port) +
               kNewLine +
               QStringLiteral("Legg deg til i gruppen %1 (sudo adduser \"$USER\" %1), og logg inn "
                              "på nytt.")
                   .arg(problem.group.isEmpty() ? QStringLiteral("dialout") : problem.group);
    }
    return {};
}

dock::PortTexts portTexts() {
    return {portProblemText, beyondNamedPortsText, routesText, mapFailureText};
}

#ifdef Q_OS_WIN
QString windowsPortText(qint16 port, const dock::WindowsPortState& state) {
    using Kind = dock::WindowsPortState::Kind;
    switch (state.kind) {
    case Kind::Free:
        break;
    case Kind::Missing:
        return QStringLiteral("Porten %1 finnes ikke på denne maskinen.").arg(portName(port)) +
               kNewLine +
               QStringLiteral("Sjekk at dokken er koblet til, se i Enhetsbehandling (Porter (COM "
                              "og LPT)) hvilket COM-nummer den har fått, og velg det her.");
    case Kind::InUse:
        return QStringLiteral("Porten %1 er i bruk av et annet program.").arg(portName(port)) +
               kNewLine +
               QStringLiteral("Lukk programmet som bruker porten (et annet Velkar-vindu, eller "
                              "et annet program for pennen), og prøv igjen.");
    case Kind::Refused:
        return QStringLiteral("Porten %1 kan ikke åpnes: %2")
                   .arg(portName(port), windowsReason(state.error)) +
               kNewLine + QStringLiteral("Sjekk at dokken er koblet til, og prøv igjen.");
    }
    return {};
}
#endif

} // namespace velkar
