#pragma once

#include "devices/controls/DockActivity.h"
#include "devices/controls/DockFault.h"
#include "devices/controls/DockOptions.h"
#include "devices/controls/DockProcess.h"
#include "devices/controls/DockProtocol.h"

#include <QList>
#include <QMap>
#include <QObject>

#include <functional>
#include <optional>

namespace velkar::dock {

// The line protocol with the running host: one request at a time, each waiting for its answer
// (blocked in the pipe, not spinning) within the silence and call limits. Events read meanwhile
// are delivered during the call in the order read, later ones from the event loop; an event's
// handler may call again, and an answer read by that inner wait is kept for the outer one.
class DockChannel {
public:
    struct Handlers {
        std::function<void(const HostLine&)> event;
        // What the host is doing while a call waits; DockActivity::Kind::None when that is over.
        std::function<void(const DockActivity&)> status;
        // The connection broke: the host is to be ended.
        std::function<void(const DockFault&)> broken;
    };

    DockChannel(QObject& owner, DockProcess& process, const DockOptions& options, Handlers handlers)
        : owner_(owner), process_(process), options_(options), handlers_(std::move(handlers)) {}

    // Sends a request and waits for its answer, an "ok" or an "error" line; nothing when the
    // connection broke (reported through Handlers::broken). Field `secretField` (a licence key)
    // goes to the host but not into the trace, which keeps only its size.
    std::optional<HostLine> exchange(QByteArrayView verb, const QList<QByteArray>& fields,
                                     const QString& member = {}, int secretField = -1);
    // The next line of the host within `limitMs` of silence; nothing on death, silence or an
    // overlong line, with the fault in `failure`, and `silent` (when given) set on silence.
    std::optional<QByteArray> nextLine(int limitMs, DockFault& failure, bool* silent = nullptr);

    // While a call (or the start) waits, nothing is read from the event loop.
    void enterCall() { ++inCall_; }
    void leaveCall() { --inCall_; }
    bool inCall() const { return inCall_ > 0; }

    // Shows what the dock does until the waiting is over (the outermost call's end).
    void showActivity(const DockActivity& activity);
    void clearStatus();
    // Reads what the host wrote outside a call: its events, from the event loop.
    void drain();
    // Lets the event loop read what came after an answer.
    void scheduleDrain();
    // The host went away: answers kept for outer calls are void.
    void forgetAnswers() { answered_.clear(); }

private:
    qint64 takeId();
    // The answer to request `id`, or nothing with the fault that ended the wait in `failure`.
    std::optional<HostLine> awaitAnswer(qint64 id, QByteArrayView verb, const QString& member,
                                        DockFault& failure);
    void noteBusy(const HostLine& line, const QString& member);
    void noteWindow(const HostLine& line);

    QObject& owner_;
    DockProcess& process_;
    const DockOptions& options_;
    Handlers handlers_;
    qint64 nextId_ = 1;
    QList<qint64> waiting_;           // ids of the calls waiting for their answer, innermost last
    QMap<qint64, HostLine> answered_; // answers read by an inner wait for an outer one
    int inCall_ = 0;
    bool drainScheduled_ = false;
    bool statusShown_ = false;
};

} // namespace velkar::dock
