#pragma once

#include "devices/controls/DockActivity.h"
#include "devices/controls/DockFault.h"
#include "devices/controls/DockPaths.h"
#include "devices/controls/PortProblem.h"

#include <QString>
#include <QStringList>

#include <functional>

namespace velkar::dock {

// Where the host program is and how it is started.
struct DockOptions {
    QString hostProgram;        // velkar-dock.exe, or a test's own host
    QString wineProgram;        // empty: the host is started directly
    QStringList hostArguments;  // after the host program
    PathStyle paths;            // how paths look on the host's side
    int helloLimitMs = 15000;   // from the start to the host's hello (two minutes under Wine)
    int silenceLimitMs = 30000; // the longest silence of the host while a call waits
    int callLimitMs = 600000;   // the longest a call may run while the host says it is busy
    int stopWaitMs = 3000;      // for the host to end by itself once its input is closed
    // The host's architecture that the hello must name ("x86" for the maker's 32-bit
    // controls); empty accepts any.
    QString expectedArchitecture;
    // Why COM port `port` cannot reach a dock, Kind::None when it can or nothing is known.
    // Asked before the port is set.
    std::function<PortProblem(qint16 port)> portProblem;
    // What the user reads about ports; the program's own, like faultText. Without them the port
    // setup says plainly what it found.
    PortTexts portTexts;
    // Where the dock's trace goes (DockTrace); empty: nowhere.
    QString traceFolder;
    // The licence key stored for a control (by ProgID), or empty.
    std::function<QString(const QString& progId)> licenceKey;
    // Where the user stores licence keys, for the message that asks for one.
    QString licenceKeyPlace;
    // The text the user reads about a fault; the program's own, made where it speaks to the
    // user. Without it a fault is described plainly by its code and what it names.
    std::function<QString(const DockFault& fault)> faultText;
    // The status text of what the dock is doing while the program waits for it; likewise the
    // program's own. Without it the dock shows no status.
    std::function<QString(const DockActivity& activity)> activityText;

    // The host that VELKAR_DOCK_HOST names, else the default one (below); off Windows run by
    // wine from PATH unless VELKAR_WINE names another, in the user's WINEPREFIX (~/.wine).
    static DockOptions fromEnvironment();

    // velkar-dock.exe beside the program in `programFolder`, else the one the package installs
    // in <programFolder>/../lib/velkar (/usr/lib/velkar for /usr/bin/velkar). When neither is
    // there, the one beside the program, for the message that it is missing.
    static QString defaultHostProgram(const QString& programFolder);
};

// The fault with where the host runs, for the remedy its text names: under Wine or not, the
// prefix, and where the user stores licence keys.
DockFault inContext(DockFault fault, const DockOptions& options);

} // namespace velkar::dock
