/*
 * Starts the host process when a control first needs it, checks its hello, and turns property sets
 * and method calls into request lines whose answers go back to the caller. A DockControl remembers
 * the properties it was given; its handle is valid in the running host, and zero means it must be
 * created again and its properties replayed. Requests run through ensureRunning, then
 * ensureCreated, then the channel. Failures meet in fail(), which records the code, ends the host
 * when the connection is lost, and either hands the fault to a running probe or opens an episode
 * with one message.
 */
#include "devices/controls/DockHost.h"

#include <QDir>
#include <QFileInfo>
#include <QPointer>
#include <QTimer>

#include <variant>

namespace velkar::dock {
namespace {

// Compared for equality in acceptHello, so a host with a higher number is refused just as one with
// a lower number is.
constexpr int kProtocolVersion = 2;

// A fault as a dock without the program's texts (a tool's) tells it: its code and what it names.
QString plainDescription(const DockFault& fault) {
    // Empty parts are left out, so a refused call with member "Port" and no other text reads "Dock
    // fault -3 (Port)".
    QStringList named;
    for (const QString& part :
         {fault.path, fault.progId, fault.member, fault.reason, QString::fromUtf8(fault.line)}) {
        if (!part.isEmpty())
            named << part;
    }
    return QStringLiteral("Dock fault %1 (%2)").arg(fault.code()).arg(named.join(u' '));
}

// For faults other than a broken connection; cause stays None. DockFault::broken serves the broken
// ones.
DockFault ofKind(DockFault::Kind kind) {
    DockFault fault;
    fault.kind = kind;
    return fault;
}

} // namespace

// --- DockControl ---------------------------------------------------------------------------

DockControl::DockControl(DockHost& host, QString progId, EventHandler onEvent)
    : host_(host), progId_(std::move(progId)), onEvent_(std::move(onEvent)) {
    // The host keeps a plain pointer, which the destructor takes out again; the DockHost must
    // therefore outlive its controls.
    host_.controls_.append(this);
}

DockControl::~DockControl() {
    host_.controls_.removeAll(this);
}

std::optional<HostLine> DockControl::put(int dispatchId, const Value& value,
                                         const QString& member) {
    // The value is stored before anything is sent, so it survives a failed start and is replayed
    // later. Setting a known property again changes its value but not its place: ids 5, 7, then 5
    // again are replayed as 5 (new value), 7.
    bool known = false;
    for (Property& property : properties_) {
        if (property.dispatchId == dispatchId) {
            property.value = value;
            known = true;
        }
    }
    if (!known)
        properties_.append({dispatchId, value, member});
    // Read before ensureCreated, which fills handle_ and sends the stored properties itself; asked
    // afterwards, a first put would go out twice.
    const bool createdNow = handle_ == 0;
    if (!host_.ensureRunning() || !host_.ensureCreated(*this))
        return std::nullopt;
    if (createdNow)
        return host_.lastReplayed_; // the creation replayed this property with the others
    return host_.request(*this, "put", {QByteArray::number(dispatchId), formatValue(value)},
                         member);
}

std::optional<HostLine> DockControl::putPort(int dispatchId, const Value& value, qint16 port) {
    const PortProblem problem =
        host_.options_.portProblem ? host_.options_.portProblem(port) : PortProblem{};
    // The flag belongs to the host, so a refused port blocks the calls of all its controls until a
    // putPort finds a usable one. The refused value is not stored, so a replay does not send it.
    host_.portRefused_ = problem.found();
    if (host_.portRefused_) {
        DockFault fault = ofKind(DockFault::Kind::PortUnusable);
        fault.port = port;
        fault.portProblem = problem;
        host_.fail(fault, false);
        return std::nullopt;
    }
    return put(dispatchId, value, QStringLiteral("Port"));
}

// The host keeps running; the caller's result becomes CallRefused, as for a call the control
// itself refused.
void DockControl::reportUnusable(const QString& member, const std::optional<Value>& result) {
    DockFault fault = ofKind(DockFault::Kind::AnswerUnusable);
    fault.member = member;
    fault.result = result;
    host_.fail(fault, false);
}

// request() puts the handle in front, so id 7 with one argument on handle 3 is sent as the fields
// 3, 7, argument.
std::optional<HostLine> DockControl::call(int dispatchId, const QList<Value>& arguments,
                                          const QString& member) {
    QList<QByteArray> fields{QByteArray::number(dispatchId)};
    for (const Value& argument : arguments)
        fields.append(formatValue(argument));
    return host_.request(*this, "call", fields, member);
}

// Success does not reset it, so it means something only after a failure. A call turned away
// because of an open episode leaves the code of the latest fault in place.
qint16 DockControl::lastFault() const {
    return host_.lastFault_;
}

// --- DockHost ------------------------------------------------------------------------------

DockHost::DockHost(Dialogs& dialogs, DockOptions options, QObject* parent)
    : QObject(parent), dialogs_(dialogs), options_(std::move(options)),
      process_(*this, options_.traceFolder),
      channel_(*this, process_, options_, channelHandlers()) {}

// Called while the constructor is still initialising members; the lambdas capture just `this` and
// touch nothing until they run.
DockChannel::Handlers DockHost::channelHandlers() {
    DockChannel::Handlers handlers;
    handlers.event = [this](const HostLine& line) {
        dispatchEvent(line);
    };
    handlers.status = [this](const DockActivity& activity) {
        showActivity(activity);
    };
    handlers.broken = [this](const DockFault& fault) {
        fail(fault, true);
    };
    return handlers;
}

DockHost::~DockHost() {
    stopHost();
}

void DockHost::stopHost() {
    // A waiting call still needs the process, so nothing is stopped under it.
    if (!process_.exists() || channel_.inCall())
        return;
    process_.stop(options_.stopWaitMs);
    forgetHost();
}

HostProbe DockHost::probe(const QStringList& progIds) {
    stopHost();
    HostProbe probe;
    std::optional<DockFault> met;
    // From here fail() writes into this local instead of showing a message, so the pointer has to
    // be cleared before returning.
    probed_ = &met;
    if (ensureRunning()) {
        probe.version = hello_.version;
        probe.architecture = hello_.architecture;
        for (const QString& progId : progIds) {
            // Cleared for each control, so that one control's fault is not reported for the next.
            met.reset();
            HostProbe::Control probed{progId, {}, {}};
            // Goes straight to the channel because "describe" names a ProgID and needs no created
            // control. An error answer just leaves the registration empty.
            const std::optional<HostLine> found = channel_.exchange("describe", {progId.toUtf8()});
            if (found && found->kind == HostLine::Kind::Ok)
                probed.registration = found->details;
            // Lives for one round and has no properties, so its creation replays nothing. The
            // running check matters because "describe" may already have ended the host.
            DockControl control(*this, progId, {});
            if (process_.running() && ensureCreated(control))
                request(control, "release", {}, QStringLiteral("release"));
            probed.fault = met;
            probe.controls.append(probed);
            if (!process_.running())
                break; // the host went with the fault: the rest cannot be asked
        }
    } else {
        probe.hostFault = met;
    }
    // Done while probed_ is still set, so a fault met during the stop raises no message either.
    stopHost();
    probed_ = nullptr;
    return probe;
}

// Compares numbers, not just whether something runs: if operation 4 met the fault and 5 is running
// now, the episode is no longer held.
bool DockHost::faultOperationRunning() const {
    return operation_ && faultOperation_ && operation_->running() &&
           operation_->operationNumber() == *faultOperation_;
}

// Nothing ends an episode at the moment its conditions lapse; whoever reads faultEpisode_ calls
// this first.
void DockHost::refreshEpisode() {
    if (faultEpisode_ && !messagePending_ && !faultOperationRunning())
        faultEpisode_ = false;
}

bool DockHost::ensureRunning() {
    refreshEpisode();
    // Tested before the episode: after a refused call the host is still there, and controls
    // already created go on working.
    if (process_.running())
        return true;
    if (faultEpisode_)
        return false; // this operation met a fault already: no second host, no second message
    return startHost();
}

bool DockHost::startHost() {
    const auto located = DockProcess::locate(options_);
    if (const DockFault* fault = std::get_if<DockFault>(&located)) {
        fail(*fault, false);
        return false;
    }
    const DockProcess::Launch& launch = std::get<DockProcess::Launch>(located);
    if (process_.exists())
        forgetHost(); // one that ended unnoticed: its controls went with it
    DockProcess::Handlers handlers;
    handlers.output = [this] {
        channel_.drain();
    };
    handlers.finished = [this] {
        onFinished();
    };
    process_.launch(launch, handlers);
    // The raised count also makes onFinished return early, so a host that dies during the start is
    // reported once, from below.
    channel_.enterCall(); // no delivery from the event loop until the hello is through
    if (!options_.wineProgram.isEmpty())
        channel_.showActivity({DockActivity::Kind::StartingWine, {}, 0, {}});
    const bool started = process_.started(options_.helloLimitMs);
    DockFault failure;
    std::optional<QByteArray> hello;
    if (started)
        hello = channel_.nextLine(options_.helloLimitMs, failure);
    // Lowered before the branches, so that no return path leaves the count raised.
    channel_.leaveCall();
    channel_.clearStatus();
    // Must come before the test of the hello, which is empty in this case too, with `failure`
    // never filled in.
    if (!started) {
        DockFault fault = ofKind(DockFault::Kind::HostNotStarted);
        fault.path = launch.program;
        fault.reason = process_.startError();
        fault.startedByWine = !options_.wineProgram.isEmpty();
        fail(fault, true);
        return false;
    }
    if (!hello) {
        fail(failure, true);
        return false;
    }
    if (!acceptHello(*hello))
        return false;
    // Output that came along with the hello was held back while the count was raised.
    channel_.scheduleDrain();
    return true;
}

// The hello must come from a host of this installation: the same protocol, and the architecture
// the controls need. Another one is no broken connection but a wrong file, which reinstalling
// mends.
bool DockHost::acceptHello(const QByteArray& raw) {
    const std::optional<HostLine> line = parseHostLine(raw);
    if (!line || line->kind != HostLine::Kind::Hello) {
        DockFault fault = DockFault::broken(DockFault::Cause::NoHello);
        fault.line = raw;
        fail(fault, true);
        return false;
    }
    hello_ = *line;
    const bool rightVersion = line->version == kProtocolVersion;
    // An empty expectation accepts any architecture.
    const bool rightArchitecture = options_.expectedArchitecture.isEmpty() ||
                                   line->architecture == options_.expectedArchitecture;
    if (rightVersion && rightArchitecture)
        return true;
    DockFault fault = ofKind(DockFault::Kind::WrongHost);
    fault.path = hostPath();
    fault.version = line->version;
    fault.architecture = line->architecture;
    fault.expectedVersion = kProtocolVersion;
    fault.expectedArchitecture = options_.expectedArchitecture;
    fail(fault, true);
    return false;
}

bool DockHost::ensureCreated(DockControl& control) {
    // A created control passes even during an episode; just a new creation is held back by it.
    if (control.handle_ != 0)
        return true;
    refreshEpisode();
    if (faultEpisode_)
        return false;
    // The ProgID is field 0 and the key field 1, the index given to exchange() as the secret one;
    // a field put in front would have to move that index.
    QList<QByteArray> fields{control.progId_.toUtf8()};
    const QString key = options_.licenceKey ? options_.licenceKey(control.progId_) : QString();
    if (!key.isEmpty())
        fields.append(formatValue(Value::str(key)));
    // The licence key is the one field the trace must not keep.
    const std::optional<HostLine> answer =
        channel_.exchange("create", fields, {}, key.isEmpty() ? -1 : 1);
    if (!answer)
        return false;
    if (answer->kind == HostLine::Kind::Error) {
        DockFault fault = ofKind(DockFault::Kind::ControlNotCreated);
        fault.progId = control.progId_;
        fault.hresult = answer->hresult;
        fault.reason = answer->errorText;
        fault.details = answer->details;
        fault.path = hostPath();
        fail(fault, false);
        return false;
    }
    // Zero marks a control as not created, so it cannot serve as a handle.
    if (!answer->bareNumber || answer->handle <= 0) {
        DockFault fault = DockFault::broken(DockFault::Cause::UnexpectedCreation);
        fault.progId = control.progId_;
        fail(fault, true);
        return false;
    }
    // Set before the replay, whose requests call ensureCreated again and would otherwise create
    // the control a second time.
    control.handle_ = answer->handle;
    return replayProperties(control);
}

// A new control gets the properties it was given before, in the order they were first set.
bool DockHost::replayProperties(DockControl& control) {
    // A copy, because an event handler run during a request may set another property and change
    // the list.
    const QList<DockControl::Property> properties = control.properties_;
    lastReplayed_.reset();
    for (const DockControl::Property& property : properties) {
        lastReplayed_ = request(
            control, "put", {QByteArray::number(property.dispatchId), formatValue(property.value)},
            property.member);
        // A refused property is reported but does not stop the replay; a broken connection has
        // zeroed the handle.
        if (control.handle_ == 0)
            return false; // the host went away
    }
    return true;
}

std::optional<HostLine> DockHost::request(DockControl& control, QByteArrayView verb,
                                          const QList<QByteArray>& fields, const QString& member) {
    // Only "call" is held back; properties can still be set, among them a better port.
    if (verb == "call" && portRefused_) {
        lastFault_ = PortUnavailable; // told when the port was set; the pen is not woken
        return std::nullopt;
    }
    if (!ensureRunning() || !ensureCreated(control))
        return std::nullopt;
    // Read after both checks, since a restart gives the control a new handle.
    QList<QByteArray> withHandle{QByteArray::number(control.handle_)};
    withHandle.append(fields);
    std::optional<HostLine> answer = channel_.exchange(verb, withHandle, member);
    if (!answer)
        return std::nullopt;
    if (answer->kind == HostLine::Kind::Error) {
        DockFault fault = ofKind(DockFault::Kind::CallRefused);
        fault.member = member;
        fault.hresult = answer->hresult;
        fault.reason = answer->errorText;
        fail(fault, false);
        return std::nullopt;
    }
    return answer;
}

void DockHost::dispatchEvent(const HostLine& line) {
    for (DockControl* control : std::as_const(controls_)) {
        // Controls not yet created share handle 0, so an event carrying 0 must match none of them.
        if (control->handle_ == line.handle && control->handle_ != 0) {
            if (control->onEvent_)
                control->onEvent_(line);
            // Leaves the loop at once: the handler may have created or destroyed controls and so
            // changed the list.
            return;
        }
    }
    qWarning("velkar-dock: an event of the unknown control %d", line.handle);
}

void DockHost::onFinished() {
    if (channel_.inCall() || !process_.exists())
        return;       // a waiting call notices
    channel_.drain(); // events written before the end still count
    // Draining runs event handlers and can itself meet a fault that ends the host; the end is then
    // not reported again.
    if (!process_.exists())
        return;
    fail(process_.endFault(), true);
}

// The text is the program's; a dock without it (a tool's) shows none.
void DockHost::showActivity(const DockActivity& activity) {
    const bool over = activity.kind == DockActivity::Kind::None;
    emit statusChanged(over || !options_.activityText ? QString()
                                                      : options_.activityText(activity));
}

// The host's absolute path as the user would write it, for a text that names it.
QString DockHost::hostPath() const {
    return QFileInfo(options_.hostProgram).absoluteFilePath();
}

// What a text about `fault` names besides: where the controls are looked for.
DockFault DockHost::inContext(DockFault fault) const {
    // The qualifier picks the free function, which this member's name would otherwise hide.
    return dock::inContext(std::move(fault), options_);
}

// Handles of the old host could name other controls in a new one; zero makes the next use create
// and replay.
void DockHost::forgetHost() {
    channel_.forgetAnswers();
    for (DockControl* control : std::as_const(controls_))
        control->handle_ = 0;
}

void DockHost::fail(const DockFault& fault, bool endHost) {
    // Recorded even when the message is suppressed, because callers return this code.
    lastFault_ = fault.code();
    process_.trace().note("fault " + plainDescription(fault).toUtf8());
    if (endHost) {
        process_.discard(options_.stopWaitMs);
        forgetHost();
    }
    // Returns before the episode is touched, so a probe's faults do not block later calls.
    if (probed_) {
        *probed_ = inContext(fault);
        return;
    }
    refreshEpisode();
    if (faultEpisode_)
        return; // this operation has had its message
    faultEpisode_ = true;
    // Without a running operation the number stays empty, and closing the message is enough to end
    // the episode.
    faultOperation_.reset();
    if (operation_ && operation_->running())
        faultOperation_ = operation_->operationNumber();
    // Set before the signal, so a slot that calls into the dock finds the episode already open.
    messagePending_ = true;
    const QString text =
        options_.faultText ? options_.faultText(inContext(fault)) : plainDescription(fault);
    emit faultReported(text, fault);
    // The timer is dropped if the host is destroyed before it fires; the pointer covers
    // destruction while the message is open.
    QPointer<DockHost> self(this);
    QTimer::singleShot(0, this, [this, self, text] {
        dialogs_.message(text, Dialogs::Icon::Error);
        if (self)
            messagePending_ = false;
    });
}

} // namespace velkar::dock
