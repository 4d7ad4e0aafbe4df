#pragma once

#include "devices/PenLink.h"
#include "devices/controls/DockProtocol.h"
#include "devices/controls/PortProblem.h"

#include <QByteArray>
#include <QMap>
#include <QString>

#include <optional>

namespace velkar::dock {

// Results that the pen link's operations give when the dock itself failed; the control's own
// numbers are positive.
enum FaultCode : qint16 {
    HostUnavailable =
        PenLink::kResultHostMissing, // the host or Wine is missing, or the host did not start
    ControlUnavailable =
        PenLink::kResultControlMissing, // the control is not registered or could not be created
    CallRefused = -3,      // the control refused the call or answered something unusable
    ConnectionBroken = -4, // the host died, fell silent or wrote something unreadable
    PortUnavailable =
        PenLink::kResultPortUnusable, // the port leads to no device the user may use (under Wine)
};

// What the dock met, with what a message about it names. The dock only finds it out; the text
// the user reads is made above it (DockOptions::faultText), where the program speaks to the user.
struct DockFault {
    enum class Kind {
        HostMissing,       // path: the host program as configured
        WineMissing,       // path: the Wine program as configured
        WinePrefixMissing, // path: the Wine prefix
        HostNotStarted,    // path: the program started; reason: the system's; startedByWine
        WrongHost,         // path: the host; version, architecture: the hello's; expected*
        ControlNotCreated, // progId, hresult, reason: the host's text; details; path: the host
        CallRefused,       // member, hresult, reason: the host's text
        AnswerUnusable,    // member, result (none when the answer carried none)
        PortUnusable,      // port, portProblem: why (DockOptions::portProblem)
        ConnectionBroken,  // cause, and what it names
    };
    // Why the connection with the host broke.
    enum class Cause {
        None,
        WriteFailed,
        CallTooLong,        // member (or the verb), limitMs
        NotUnderstood,      // hresult, reason: the host's text
        UnreadableAnswer,   // line
        UnreadableMessage,  // line
        UnexpectedAnswer,   // line: an answer to no request sent
        NoHello,            // line
        UnexpectedCreation, // progId
        LineTooLong,
        Closed,
        Crashed, // line: the host's last line of free text, if any
        Exited,  // exitCode, line as for Crashed
        Silent,  // limitMs
    };

    Kind kind = Kind::ConnectionBroken;
    Cause cause = Cause::None;
    QString path;
    QString reason;
    QString member;
    QString progId;
    quint32 hresult = 0;
    QMap<QString, Value> details; // what the host found out about a control it could not create
    QByteArray line;
    int limitMs = 0;
    int exitCode = 0;
    qint16 port = 0;
    PortProblem portProblem;
    std::optional<Value> result;
    int version = 0;
    QString architecture;
    // Where the host runs and what it expects, for the remedy a text names.
    bool startedByWine = false; // the host is started through Wine
    bool underWine = false;     // the controls see Wine's paths, in winePrefix
    QString winePrefix;
    int expectedVersion = 0;
    QString expectedArchitecture;
    QString licenceKeyPlace;

    // The result the pen link's operation gives for it.
    FaultCode code() const {
        switch (kind) {
        case Kind::ControlNotCreated:
            return ControlUnavailable;
        case Kind::CallRefused:
        case Kind::AnswerUnusable:
            return dock::CallRefused;
        case Kind::PortUnusable:
            return PortUnavailable;
        case Kind::ConnectionBroken:
            return dock::ConnectionBroken;
        default:
            return HostUnavailable;
        }
    }

    static DockFault broken(Cause cause) {
        DockFault fault;
        fault.cause = cause;
        return fault;
    }
};

} // namespace velkar::dock
