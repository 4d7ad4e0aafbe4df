#pragma once

#include "devices/controls/PortProblem.h"

#include <QMap>
#include <QString>
#include <QStringList>

namespace velkar::dock {

// Where a COM port leads under Wine. The registry key HKLM\Software\Wine\Ports (value "COM1",
// say, holding "/dev/ttyUSB0") decides and lasts; without it Wine links the port in the prefix's
// dosdevices folder itself, at every start of its server (com1 -> /dev/ttyS0), so a link made by
// hand there does not last.
struct WinePortRoute {
    enum class Source { None, PortsKey, Link };
    Source source = Source::None;
    QString device; // the Unix device, e.g. /dev/ttyUSB0; empty for Source::None
};

// Reads the route of COM<port> in `prefix` from the prefix's files (system.reg, dosdevices),
// without starting Wine.
WinePortRoute winePortRoute(const QString& prefix, int port);

// The ports from COM1 to COM<highest> that lead somewhere, by number; the prefix's files read
// once.
QMap<int, WinePortRoute> winePortRoutes(const QString& prefix, int highest);

// Why COM<port> in `prefix` cannot reach a dock: no route, a device that is missing, or one the
// user may not read and write; Kind::None when the port is usable.
PortProblem winePortProblem(const QString& prefix, int port);

// The serial devices of this machine that a dock may sit on (USB adapters first), as paths.
QStringList serialDevices(const QString& deviceFolder = QStringLiteral("/dev"));

// Whether `path` is a character device, the only kind a port can be mapped to.
bool isCharacterDevice(const QString& path);

// Sets HKLM\Software\Wine\Ports\COM<port> = `device` in `prefix` with Wine's own reg program
// (`wine` is the Wine program to run), then waits (up to `waitMs`) for the prefix's Wine server
// to end, so that the next start of Wine takes the new route. Why it could not be set, if so.
PortMapFailure mapWinePort(const QString& wine, const QString& prefix, int port,
                           const QString& device, int waitMs = 20000);

} // namespace velkar::dock
