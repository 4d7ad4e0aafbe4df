#pragma once

#include "devices/controls/DockFault.h"
#include "devices/controls/DockOptions.h"
#include "devices/controls/DockTrace.h"

#include <QObject>
#include <QProcess>

#include <functional>
#include <optional>
#include <variant>

namespace velkar::dock {

// The host process: found (with Wine off Windows), started in the program's working folder with
// Wine kept quiet, tied to the program so that it never outlives it, and ended. Its free text on
// standard error is passed on, the last line kept for a report of its death.
class DockProcess {
public:
    // What is started: the host itself, or Wine with the host as its first argument.
    struct Launch {
        QString program;
        QStringList arguments;
    };
    // Called from the event loop when the host wrote to its output, or ended.
    struct Handlers {
        std::function<void()> output;
        std::function<void()> finished;
    };

    // `traceFolder`: where the dock's trace goes (DockTrace); empty: nowhere.
    DockProcess(QObject& owner, const QString& traceFolder) : owner_(owner), trace_(traceFolder) {}
    ~DockProcess() { discard(0); }
    DockProcess(const DockProcess&) = delete;
    DockProcess& operator=(const DockProcess&) = delete;

    // What to start for `options`, or the fault that the host, Wine or the prefix is missing.
    static std::variant<Launch, DockFault> locate(const DockOptions& options);

    // Starts the host (a running one is discarded first); started() waits for it.
    void launch(const Launch& launch, const Handlers& handlers);
    bool started(int limitMs);
    QString startError() const;

    // A process exists (started, or ended and not yet discarded).
    bool exists() const { return process_ != nullptr; }
    bool running() const;
    qint64 processId() const;

    // Closes the host's input (it releases the controls and ends by itself) and kills it if it
    // lingers longer than `waitMs`; then forgets it.
    void stop(int waitMs);
    // Kills it at once and forgets it.
    void discard(int waitMs);

    bool write(const QByteArray& bytes);
    bool canReadLine() const { return process_ && process_->canReadLine(); }
    QByteArray readLine(qint64 maxBytes) { return process_->readLine(maxBytes); }
    qint64 bytesAvailable() const { return process_ ? process_->bytesAvailable() : 0; }
    void waitForReadyRead(int limitMs) { process_->waitForReadyRead(limitMs); }

    // Why the host ended: crashed or its exit code, with its last line of free text.
    DockFault endFault();

    // Every line to and from the host, its standard error, and what became of it.
    DockTrace& trace() { return trace_; }

private:
    void takeErrorOutput();

    QObject& owner_;
    DockTrace trace_;
    QProcess* process_ = nullptr;
    QByteArray lastErrorLine_; // the host's last line of free text, for a report of its death
    QByteArray errorBuffer_;
};

} // namespace velkar::dock
