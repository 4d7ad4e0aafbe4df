#pragma once

#include <QMap>
#include <QString>
#include <QtGlobal>

#include <functional>

namespace velkar::dock {

// Why a COM port cannot reach a dock under Wine, as the prefix's files and the device tell it.
// The dock only finds it out; the text the user reads is made above it (PortTexts).
struct PortProblem {
    enum class Kind {
        None,          // the port can reach a dock, or nothing is known
        NoRoute,       // the port leads nowhere in `prefix`
        DeviceMissing, // it leads to `device`, which is not there
        NoAccess,      // the user may not read and write `device`; members of `group` may
    };
    Kind kind = Kind::None;
    qint16 port = 0;
    QString prefix;
    QString device;
    QString group; // empty when not known
    bool found() const { return kind != Kind::None; }
};

// Why a port could not be led to a device.
struct PortMapFailure {
    enum class Kind {
        None,        // it was
        NotHere,     // the ports are set in Windows, not by the program
        WineMissing, // `detail`: the Wine program as configured
        NotADevice,  // `detail`: the path given, which is no character device
        WineRefused, // Wine's reg program failed: `exitCode`, or the system's reason in `detail`
    };
    Kind kind = Kind::None;
    qint16 port = 0;
    QString detail;
    int exitCode = 0;
    bool failed() const { return kind != Kind::None; }
};

// What the user reads about ports: the program's own texts, made where it speaks to the user.
struct PortTexts {
    std::function<QString(const PortProblem&)> problem;
    // The warning for a port above COM9; `canMap`: the user can lead a port here (under Wine).
    std::function<QString(qint16 port, bool canMap)> beyondNamedPorts;
    // The port dialog's note on where the ports lead (port number -> device).
    std::function<QString(const QMap<int, QString>& routes)> routes;
    std::function<QString(const PortMapFailure&)> mapFailure;
};

} // namespace velkar::dock
