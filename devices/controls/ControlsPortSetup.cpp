#include "devices/controls/ControlsPortSetup.h"

#include "devices/controls/WinePorts.h"

#include <QStandardPaths>

namespace velkar {
namespace {

const QString kNewLine = QStringLiteral("\r\n");
constexpr int kHighestNamedPort = 9; // "COM10" and up need the name \\.\COM10

} // namespace

QString ControlsPortSetup::dialogNote() const {
    if (!canMap())
        return {};
    QStringList routes;
    const auto found = dock::winePortRoutes(options().paths.winePrefix, kHighestNamedPort);
    for (auto it = found.cbegin(); it != found.cend(); ++it)
        routes.append(QStringLiteral("COM%1 → %2").arg(it.key()).arg(it->device));
    return routes.isEmpty() ? QStringLiteral("I Wine går ingen COM-port til en enhet ennå.")
                            : QStringLiteral("I Wine: ") + routes.join(QStringLiteral(", "));
}

QString ControlsPortSetup::warning(qint16 port) const {
    if (port <= kHighestNamedPort)
        return {};
    return QStringLiteral("Pennens styringsprogram åpner trolig bare portene COM1 til COM9, og "
                          "når da ikke dokken på COM%1.")
               .arg(port) +
           kNewLine +
           (canMap() ? QStringLiteral("Velg en port fra 1 til 9 og koble den til dokkens enhet.")
                     : QStringLiteral("Gi dokken et portnummer fra 1 til 9 i Enhetsbehandling "
                                      "(Porter (COM og LPT), dokkens port, Egenskaper, "
                                      "Portinnstillinger, Avansert), og velg det her."));
}

QString ControlsPortSetup::problem(qint16 port) const {
    return options().portProblem ? options().portProblem(port) : QString();
}

bool ControlsPortSetup::canMap() const {
    return options().paths.wine && !options().wineProgram.isEmpty();
}

QStringList ControlsPortSetup::devices() const {
    return dock::serialDevices();
}

bool ControlsPortSetup::map(qint16 port, const QString& device, QString& error) {
    if (!canMap()) {
        error = QStringLiteral("Portene settes i Windows, ikke her.");
        return false;
    }
    const QString wine = options().wineProgram.contains(u'/')
                             ? options().wineProgram
                             : QStandardPaths::findExecutable(options().wineProgram);
    if (wine.isEmpty()) {
        error = QStringLiteral("Finner ikke Wine (%1).").arg(options().wineProgram);
        return false;
    }
    // Wine takes the new route at its next start: our host must not keep the old one alive.
    host_.stopHost();
    return dock::mapWinePort(wine, options().paths.winePrefix, port, device, error);
}

} // namespace velkar
