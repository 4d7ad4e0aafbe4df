#pragma once

#include "common/Dialogs.h"
#include "common/OperationFlag.h"
#include "devices/controls/DockChannel.h"
#include "devices/controls/DockFault.h"
#include "devices/controls/DockOptions.h"
#include "devices/controls/DockProcess.h"
#include "devices/controls/DockProtocol.h"

#include <QObject>

#include <functional>
#include <optional>

namespace velkar::dock {

class DockHost;

// What a host says of itself and of the controls when it is only asked whether they can be
// made (DockHost::probe).
struct HostProbe {
    // Why no host could be asked: missing, not started, or not this installation's.
    std::optional<DockFault> hostFault;
    int version = 0;      // the hello's protocol version
    QString architecture; // and the host's architecture
    struct Control {
        QString progId;
        // What the host found in the registry and the files (docs/dock-protocol.md,
        // "describe"): the registry view, the server file, its machine, a missing DLL, the
        // licence. Empty when the class is not registered.
        QMap<QString, Value> registration;
        std::optional<DockFault> fault; // why it could not be created, or nothing
    };
    QList<Control> controls;
};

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
    // Reports an answer that the contract cannot use (a result of the wrong type, or none).
    void reportUnusable(const QString& member, const std::optional<Value>& result);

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

// The pen maker's controls in the host process: it starts the host when a control is first
// needed (DockProcess), speaks the line protocol with it (DockChannel), and keeps the controls
// and the rule for telling the user of a fault.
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
    qint64 processId() const { return process_.processId(); }
    // Ends the running host (its input closed, killed if it lingers); the next call starts a
    // new one. Not during a call.
    void stopHost();

    // Starts a host, asks it what it finds of each control, creates the control and releases it
    // again, then ends the host: no property is set and no method called, so the pen is not
    // woken. What fails is the answer,
    // not a message; the host that ran before is ended first.
    HostProbe probe(const QStringList& progIds);

signals:
    // A failure was met (before it is shown): the text as the user will see it, and the fault.
    void faultReported(const QString& text, const velkar::dock::DockFault& fault);
    // What the dock is doing while the program waits for it (Wine starting, a call that is
    // still running, a window the control opened), as DockOptions::activityText words it; the
    // empty text when that is over.
    void statusChanged(const QString& text);

private:
    friend class DockControl;

    DockChannel::Handlers channelHandlers();
    std::optional<HostLine> request(DockControl& control, QByteArrayView verb,
                                    const QList<QByteArray>& fields, const QString& member);
    bool ensureRunning();
    bool startHost();
    bool acceptHello(const QByteArray& raw);
    bool ensureCreated(DockControl& control);
    bool replayProperties(DockControl& control);
    void dispatchEvent(const HostLine& line);
    void onFinished();
    void showActivity(const DockActivity& activity);

    DockFault inContext(DockFault fault) const;
    QString hostPath() const;
    void fail(const DockFault& fault, bool endHost);
    void forgetHost();
    void refreshEpisode();
    bool faultOperationRunning() const;

    Dialogs& dialogs_;
    DockOptions options_;
    const OperationFlag* operation_ = nullptr;
    DockProcess process_;
    DockChannel channel_;
    QList<DockControl*> controls_;
    std::optional<HostLine> lastReplayed_; // the answer to the last property replayed
    qint16 lastFault_ = 0;
    bool portRefused_ = false; // the last port set leads nowhere: calls fail at once
    bool faultEpisode_ = false;
    std::optional<quint64> faultOperation_; // the number of the operation that met the fault
    bool messagePending_ = false;
    HostLine hello_;                             // the running host's hello
    std::optional<DockFault>* probed_ = nullptr; // while probing: where a fault goes instead
};

} // namespace velkar::dock
