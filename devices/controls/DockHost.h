#pragma once

#include "common/Dialogs.h"
#include "common/OperationFlag.h"
#include "devices/PenLink.h"
#include "devices/controls/DockPaths.h"
#include "devices/controls/DockProtocol.h"

#include <QObject>
#include <QPointer>
#include <QProcess>

#include <functional>
#include <optional>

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
    // Why COM port `port` cannot reach a dock (a Norwegian text naming the port, the device and
    // what to do), or empty when it can or nothing is known. Asked before the port is set.
    std::function<QString(qint16 port)> portProblem;
    // The licence key stored for a control (by ProgID), or empty.
    std::function<QString(const QString& progId)> licenceKey;
    // Where the user stores licence keys, for the message that asks for one.
    QString licenceKeyPlace;

    // The host that VELKAR_DOCK_HOST names, else the default one (below); off Windows run by
    // wine from PATH unless VELKAR_WINE names another, in the user's WINEPREFIX (~/.wine).
    static DockOptions fromEnvironment();

    // velkar-dock.exe beside the program in `programFolder`, else the one the package installs
    // in <programFolder>/../lib/velkar (/usr/lib/velkar for /usr/bin/velkar). When neither is
    // there, the one beside the program, for the message that it is missing.
    static QString defaultHostProgram(const QString& programFolder);
};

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

class DockHost;

// One control in the host, created by its ProgID when it is first used (again after the host
// was restarted, with the properties it was given replayed in the order they were first set).
class DockControl {
public:
    using EventHandler = std::function<void(const HostLine&)>;
    DockControl(DockHost& host, QString progId, EventHandler onEvent);
    ~DockControl();
    DockControl(const DockControl&) = delete;
    DockControl& operator=(const DockControl&) = delete;

    // Sets a property; the answer, or nothing when it failed (reported to the user already).
    std::optional<HostLine> put(int dispatchId, const Value& value, const QString& member);
    // Sets the COM port property after checking that the port leads to a usable device; a port
    // that does not is reported, and the control's calls fail until a usable port is set, so
    // the pen is never woken on it.
    std::optional<HostLine> putPort(int dispatchId, const Value& value, qint16 port);
    // Calls a method; the answer ("ok" line), or nothing when the call failed (reported).
    std::optional<HostLine> call(int dispatchId, const QList<Value>& arguments,
                                 const QString& member);
    // The fault code of the last failure.
    qint16 lastFault() const;
    // Reports an answer that the contract cannot use (a result of the wrong type, say).
    void reportUnusable(const QString& member, const QString& detail);

    const QString& progId() const { return progId_; }

private:
    friend class DockHost;
    struct Property {
        int dispatchId;
        Value value;
        QString member;
    };

    DockHost& host_;
    QString progId_;
    EventHandler onEvent_;
    int handle_ = 0; // 0: not created in the running host
    QList<Property> properties_;
};

// The host process and the line protocol with it: one request at a time, each waiting for its
// answer (blocked in the pipe, not spinning); events read meanwhile are delivered during the
// call in the order read, later ones from the event loop.
//
// A failure is reported to the user once, in a message box shown from the event loop (never
// inside a call, which would run a modal loop inside a property set). Until that message has
// been closed and the long operation that met the fault has ended, further calls that would need
// a new host or a new control fail at once without a second message.
class DockHost : public QObject {
    Q_OBJECT
public:
    DockHost(Dialogs& dialogs, DockOptions options, QObject* parent = nullptr);
    // Closes the host's input (it releases the controls and ends) and kills it if it lingers.
    ~DockHost() override;

    // What marks a long operation (see above), or none: a fault's episode then ends when its
    // message has been closed.
    void setOperationFlag(const OperationFlag* operation) { operation_ = operation; }

    const DockOptions& options() const { return options_; }
    // The host's process id, or 0 when none runs.
    qint64 processId() const;
    // Ends the running host (its input closed, killed if it lingers); the next call starts a
    // new one. Not during a call.
    void stopHost();

signals:
    // A failure was met (before it is shown); the text as the user will see it.
    void faultReported(const QString& text);
    // What the dock is doing while the program waits for it ("Starter Wine ...", a call that
    // is still running, a window the control opened); the empty text when that is over.
    void statusChanged(const QString& text);

private:
    friend class DockControl;

    std::optional<HostLine> request(DockControl& control, QByteArrayView verb,
                                    const QList<QByteArray>& fields, const QString& member);
    bool ensureRunning();
    bool ensureCreated(DockControl& control);
    std::optional<HostLine> exchange(QByteArrayView verb, const QList<QByteArray>& fields,
                                     const QString& member = {});
    bool acceptHello(const QByteArray& raw);
    void noteBusy(const HostLine& line, const QString& member);
    void noteWindow(const HostLine& line);
    QString creationFailureText(const DockControl& control, const HostLine& answer) const;
    // The next line of the host within `limitMs` of silence; nothing on death, silence or an
    // overlong line, with the reason in `failure`, and `silent` (when given) set on silence.
    std::optional<QByteArray> nextLine(int limitMs, QString& failure, bool* silent = nullptr);
    void dispatchEvent(const HostLine& line);
    void takeErrorOutput();
    void drain();
    void onFinished();
    void scheduleDrain();

    void fail(qint16 code, const QString& text, bool endHost);
    void failBroken(const QString& reason);
    void stopProcess();
    void refreshEpisode();
    bool faultOperationRunning() const;
    bool inFaultEpisode() const { return faultEpisode_; }

    QString refusedText(const QString& member, quint32 hresult, const QString& text) const;

    Dialogs& dialogs_;
    DockOptions options_;
    const OperationFlag* operation_ = nullptr;
    QProcess* process_ = nullptr;
    QList<DockControl*> controls_;
    qint64 nextId_ = 1;
    QList<qint64> waiting_;           // ids of the calls waiting for their answer, innermost last
    QMap<qint64, HostLine> answered_; // answers read by an inner wait for an outer one
    int inCall_ = 0;
    bool drainScheduled_ = false;
    QByteArray lastErrorLine_; // the host's last line of free text, for a report of its death
    QByteArray errorBuffer_;
    std::optional<HostLine> lastReplayed_; // the answer to the last property replayed
    qint16 lastFault_ = 0;
    bool portRefused_ = false; // the last port set leads nowhere: calls fail at once
    bool statusShown_ = false;
    bool faultEpisode_ = false;
    std::optional<quint64> faultOperation_; // the number of the operation that met the fault
    bool messagePending_ = false;
};

} // namespace velkar::dock
