#include "devices/controls/DockChannel.h"

#include <QElapsedTimer>
#include <QTimer>

#include <cstdio>
#include <limits>

namespace velkar::dock {
namespace {

constexpr qsizetype kMaxLineBytes = 65536;

DockFault brokenBy(DockFault::Cause cause, const QByteArray& line = {}) {
    DockFault fault = DockFault::broken(cause);
    fault.line = line;
    return fault;
}

DockFault callTooLong(QByteArrayView verb, const QString& member, int limitMs) {
    DockFault fault = DockFault::broken(DockFault::Cause::CallTooLong);
    fault.member = member.isEmpty() ? QString::fromLatin1(verb) : member;
    fault.limitMs = limitMs;
    return fault;
}

DockFault notUnderstood(const HostLine& line) {
    DockFault fault = DockFault::broken(DockFault::Cause::NotUnderstood);
    fault.hresult = line.hresult;
    fault.reason = line.errorText;
    return fault;
}

} // namespace

qint64 DockChannel::takeId() {
    const qint64 id = nextId_;
    nextId_ = nextId_ >= std::numeric_limits<qint32>::max() ? 1 : nextId_ + 1;
    return id;
}

std::optional<HostLine> DockChannel::exchange(QByteArrayView verb, const QList<QByteArray>& fields,
                                              const QString& member, int secretField) {
    const qint64 id = takeId();
    const QByteArray request = formatRequest(id, verb, fields);
    QList<QByteArray> traced = fields;
    if (secretField >= 0 && secretField < traced.size())
        traced[secretField] =
            "<hidden, " + QByteArray::number(fields[secretField].size()) + " bytes>";
    process_.trace().sent(formatRequest(id, verb, traced).trimmed());
    if (!process_.write(request)) {
        handlers_.broken(DockFault::broken(DockFault::Cause::WriteFailed));
        return std::nullopt;
    }
    enterCall();
    waiting_.append(id);
    DockFault failure;
    std::optional<HostLine> answer = awaitAnswer(id, verb, member, failure);
    waiting_.removeAll(id);
    leaveCall();
    if (inCall_ == 0)
        clearStatus();
    if (!answer) {
        handlers_.broken(failure);
        return std::nullopt;
    }
    scheduleDrain(); // what was read after the answer comes from the event loop
    return answer;
}

std::optional<HostLine> DockChannel::awaitAnswer(qint64 id, QByteArrayView verb,
                                                 const QString& member, DockFault& failure) {
    std::optional<HostLine> answer;
    QElapsedTimer running;
    running.start();
    bool failed = false;
    while (!answer && !failed) {
        if (answered_.contains(id)) {
            answer = answered_.take(id);
            break;
        }
        // The host proves it is alive while a call runs; the call itself is bounded only by
        // the overall limit. A silence that outlasts what is left of it ends the call by that
        // limit, not by the silence.
        const qint64 left = options_.callLimitMs - running.elapsed();
        const bool callLimitFirst = left < options_.silenceLimitMs;
        bool silent = false;
        DockFault lineFailure;
        const std::optional<QByteArray> raw =
            left <= 0 ? std::nullopt
                      : nextLine(static_cast<int>(callLimitFirst ? left : options_.silenceLimitMs),
                                 lineFailure, &silent);
        if (!raw) {
            failure = left <= 0 || (callLimitFirst && silent)
                          ? callTooLong(verb, member, options_.callLimitMs)
                          : lineFailure;
            return std::nullopt;
        }
        const std::optional<HostLine> parsed = parseHostLine(*raw);
        const bool notUnderstoodLine =
            parsed && parsed->kind == HostLine::Kind::Error && parsed->id < 0;
        if (!parsed || parsed->kind == HostLine::Kind::Hello || notUnderstoodLine) {
            failure = notUnderstoodLine ? notUnderstood(*parsed)
                                        : brokenBy(DockFault::Cause::UnreadableAnswer, *raw);
            failed = true;
        } else if (parsed->kind == HostLine::Kind::Event) {
            handlers_.event(*parsed);
            if (!process_.exists()) {
                failure = DockFault::broken(DockFault::Cause::Closed);
                failed = true;
            }
        } else if (parsed->kind == HostLine::Kind::Busy) {
            noteBusy(*parsed, member);
        } else if (parsed->kind == HostLine::Kind::Window) {
            noteWindow(*parsed);
        } else if (parsed->id == id) {
            answer = parsed;
        } else if (waiting_.contains(parsed->id)) {
            answered_.insert(parsed->id, *parsed); // an outer call's answer
        } else {
            failure = brokenBy(DockFault::Cause::UnexpectedAnswer, *raw);
            failed = true;
        }
    }
    return answer;
}

std::optional<QByteArray> DockChannel::nextLine(int limitMs, DockFault& failure, bool* silent) {
    QElapsedTimer silence;
    silence.start();
    while (process_.exists()) {
        if (process_.canReadLine()) {
            QByteArray line = process_.readLine(kMaxLineBytes + 2);
            if (!line.endsWith('\n')) {
                failure = DockFault::broken(DockFault::Cause::LineTooLong);
                return std::nullopt;
            }
            line.chop(1);
            process_.trace().received(line);
            return line;
        }
        if (process_.bytesAvailable() > kMaxLineBytes + 1) {
            failure = DockFault::broken(DockFault::Cause::LineTooLong);
            return std::nullopt;
        }
        if (!process_.running()) {
            failure = process_.endFault();
            return std::nullopt;
        }
        const qint64 left = limitMs - silence.elapsed();
        if (left <= 0) {
            if (silent)
                *silent = true;
            failure = DockFault::broken(DockFault::Cause::Silent);
            failure.limitMs = limitMs;
            return std::nullopt;
        }
        process_.waitForReadyRead(static_cast<int>(left));
    }
    failure = DockFault::broken(DockFault::Cause::Closed);
    return std::nullopt;
}

// A call that runs long: the user sees that the dock still works (a receive of a full pen at
// 19,200 baud may take minutes).
void DockChannel::noteBusy(const HostLine& line, const QString& member) {
    DockActivity activity;
    activity.kind = DockActivity::Kind::CallRunning;
    activity.member = member;
    activity.seconds = line.seconds;
    showActivity(activity);
}

// A window the control opened (its own message box, say) waits for the user; the host has
// brought it to the front, and the status says so.
void DockChannel::noteWindow(const HostLine& line) {
    std::fprintf(stderr, "velkar: the control opened a window: %s\n",
                 line.title.isEmpty() ? "(no title)" : qPrintable(line.title));
    DockActivity activity;
    activity.kind = DockActivity::Kind::ControlWindow;
    activity.title = line.title;
    showActivity(activity);
}

void DockChannel::showActivity(const DockActivity& activity) {
    statusShown_ = true;
    handlers_.status(activity);
}

void DockChannel::clearStatus() {
    if (!statusShown_)
        return;
    statusShown_ = false;
    handlers_.status(DockActivity{});
}

void DockChannel::scheduleDrain() {
    if (drainScheduled_ || !process_.canReadLine())
        return;
    drainScheduled_ = true;
    QTimer::singleShot(0, &owner_, [this] {
        drainScheduled_ = false;
        drain();
    });
}

void DockChannel::drain() {
    if (inCall_ > 0)
        return; // the waiting call reads on
    while (process_.canReadLine()) {
        QByteArray raw = process_.readLine(kMaxLineBytes + 2);
        if (!raw.endsWith('\n')) {
            handlers_.broken(DockFault::broken(DockFault::Cause::LineTooLong));
            return;
        }
        raw.chop(1);
        process_.trace().received(raw);
        const std::optional<HostLine> line = parseHostLine(raw);
        if (line && line->kind == HostLine::Kind::Busy)
            continue; // written just before its call's answer: nothing to show any more
        if (line && line->kind == HostLine::Kind::Window) {
            noteWindow(*line);
            continue;
        }
        if (!line || line->kind != HostLine::Kind::Event) {
            handlers_.broken(brokenBy(DockFault::Cause::UnreadableMessage, raw));
            return;
        }
        handlers_.event(*line);
        if (inCall_ > 0)
            return; // a handler called into the host; that call reads the rest
    }
    if (process_.bytesAvailable() > kMaxLineBytes + 1)
        handlers_.broken(DockFault::broken(DockFault::Cause::LineTooLong));
}

} // namespace velkar::dock
