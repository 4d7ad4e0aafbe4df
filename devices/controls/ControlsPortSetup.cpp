#include "devices/controls/ControlsPortSetup.h"

#include "devices/controls/WinePorts.h"

#include <QStandardPaths>

namespace velkar {
namespace {

constexpr int kHighestNamedPort = 9; // "COM10" and up need the name \\.\COM10

// What is said without the program's texts (a test's dock): what was found, plainly.
QString plainly(const char* what, int port, const QString& detail = {}) {
    return QStringLiteral("COM%1: %2 %3").arg(port).arg(QLatin1String(what), detail).trimmed();
}

} // namespace

QString ControlsPortSetup::dialogNote() const {
    if (!canMap())
        return {};
    QMap<int, QString> routes;
    const auto found = dock::winePortRoutes(options().paths.winePrefix, kHighestNamedPort);
    for (auto it = found.cbegin(); it != found.cend(); ++it)
        routes.insert(it.key(), it->device);
    return texts().routes ? texts().routes(routes) : QString();
}

QString ControlsPortSetup::warning(qint16 port) const {
    if (port <= kHighestNamedPort)
        return {};
    return texts().beyondNamedPorts ? texts().beyondNamedPorts(port, canMap())
                                    : plainly("beyond COM9", port);
}

QString ControlsPortSetup::problem(qint16 port) const {
    if (!options().portProblem)
        return {};
    const dock::PortProblem found = options().portProblem(port);
    if (!found.found())
        return {};
    return texts().problem ? texts().problem(found) : plainly("unusable", port, found.device);
}

bool ControlsPortSetup::canMap() const {
    return options().paths.wine && !options().wineProgram.isEmpty();
}

QStringList ControlsPortSetup::devices() const {
    return dock::serialDevices();
}

bool ControlsPortSetup::map(qint16 port, const QString& device, QString& error) {
    const dock::PortMapFailure failure = mapPort(port, device);
    if (!failure.failed())
        return true;
    error = texts().mapFailure ? texts().mapFailure(failure)
                               : plainly("not mapped", port, failure.detail);
    return false;
}

dock::PortMapFailure ControlsPortSetup::mapPort(qint16 port, const QString& device) {
    using Kind = dock::PortMapFailure::Kind;
    if (!canMap())
        return {Kind::NotHere, port, {}, 0};
    const QString wine = options().wineProgram.contains(u'/')
                             ? options().wineProgram
                             : QStandardPaths::findExecutable(options().wineProgram);
    if (wine.isEmpty())
        return {Kind::WineMissing, port, options().wineProgram, 0};
    // Wine takes the new route at its next start: our host must not keep the old one alive.
    host_.stopHost();
    return dock::mapWinePort(wine, options().paths.winePrefix, port, device);
}

} // namespace velkar
