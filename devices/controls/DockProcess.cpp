#include "devices/controls/DockProcess.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <cstdio>

#ifdef Q_OS_LINUX
#include <csignal>
#include <sys/prctl.h>
#endif
#ifdef Q_OS_WIN
#include <windows.h>
#endif

namespace velkar::dock {
namespace {

constexpr qsizetype kMaxErrorLineBytes = 65536;

#ifdef Q_OS_WIN
// Every host this program starts is put in one job that ends its processes when its last
// handle closes. The program holds that handle until it ends, however it ends, so the host
// never outlives it (a host left behind would keep the serial port open).
void tieToThisProgram(qint64 processId) {
    static const HANDLE job = [] {
        const HANDLE created = ::CreateJobObjectW(nullptr, nullptr);
        JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
        limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
        if (created)
            ::SetInformationJobObject(created, JobObjectExtendedLimitInformation, &limits,
                                      sizeof limits);
        return created;
    }();
    if (!job)
        return;
    const HANDLE process =
        ::OpenProcess(PROCESS_SET_QUOTA | PROCESS_TERMINATE, FALSE, DWORD(processId));
    if (!process)
        return;
    ::AssignProcessToJobObject(job, process);
    ::CloseHandle(process);
}
#endif

// A Wine named by its path must be that executable file; a bare name is looked up in PATH.
QString findWine(const QString& wineProgram) {
    if (!wineProgram.contains(u'/'))
        return QStandardPaths::findExecutable(wineProgram);
    const QFileInfo file(wineProgram);
    return file.isExecutable() && file.isFile() ? wineProgram : QString();
}

DockFault missing(DockFault::Kind kind, const QString& path) {
    DockFault fault;
    fault.kind = kind;
    fault.path = path;
    return fault;
}

QProcessEnvironment hostEnvironment() {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    if (!environment.contains(QStringLiteral("WINEDEBUG")))
        environment.insert(QStringLiteral("WINEDEBUG"), QStringLiteral("-all"));
    // When Wine updates the prefix it would offer to download Mono and Gecko, which the
    // controls do not need, in dialogs nobody expects from a fetch.
    if (!environment.contains(QStringLiteral("WINEDLLOVERRIDES")))
        environment.insert(QStringLiteral("WINEDLLOVERRIDES"), QStringLiteral("mscoree,mshtml="));
    return environment;
}

} // namespace

std::variant<DockProcess::Launch, DockFault> DockProcess::locate(const DockOptions& options) {
    const QFileInfo host(options.hostProgram);
    if (!host.isFile())
        return missing(DockFault::Kind::HostMissing, options.hostProgram);
    Launch launch{host.absoluteFilePath(), options.hostArguments};
    if (options.wineProgram.isEmpty())
        return launch;
    const QString wine = findWine(options.wineProgram);
    if (wine.isEmpty())
        return missing(DockFault::Kind::WineMissing, options.wineProgram);
    if (!QFileInfo(options.paths.winePrefix).isDir())
        return missing(DockFault::Kind::WinePrefixMissing, options.paths.winePrefix);
    launch.arguments.prepend(launch.program);
    launch.program = wine;
    return launch;
}

void DockProcess::launch(const Launch& launch, const Handlers& handlers) {
    discard(0);
    process_ = new QProcess(&owner_);
    process_->setProgram(launch.program);
    process_->setArguments(launch.arguments);
    // The controls read and write bare file names (OK.txt) in their process's working folder.
    process_->setWorkingDirectory(QDir::currentPath());
    process_->setProcessEnvironment(hostEnvironment());
#ifdef Q_OS_LINUX
    // The host ends with the program even when the program is killed.
    process_->setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGKILL); });
#endif
    QObject::connect(process_, &QProcess::readyReadStandardOutput, &owner_, handlers.output);
    QObject::connect(process_, &QProcess::readyReadStandardError, &owner_,
                     [this] { takeErrorOutput(); });
    QObject::connect(process_, &QProcess::finished, &owner_, handlers.finished);
    lastErrorLine_.clear();
    errorBuffer_.clear();
    trace_.note("start " + QFile::encodeName(launch.program) + ' ' +
                QFile::encodeName(launch.arguments.join(u' ')));
    process_->start();
}

bool DockProcess::started(int limitMs) {
    const bool started = process_->waitForStarted(limitMs);
#ifdef Q_OS_WIN
    if (started)
        tieToThisProgram(process_->processId());
#endif
    return started;
}

QString DockProcess::startError() const {
    return process_ ? process_->errorString() : QString();
}

bool DockProcess::running() const {
    return process_ && process_->state() == QProcess::Running;
}

qint64 DockProcess::processId() const {
    return running() ? process_->processId() : 0;
}

void DockProcess::stop(int waitMs) {
    if (!process_)
        return;
    process_->disconnect(&owner_);
    if (process_->state() != QProcess::NotRunning) {
        process_->closeWriteChannel();
        if (process_->waitForFinished(waitMs)) {
            trace_.note("host ended with code " + QByteArray::number(process_->exitCode()));
        } else {
            trace_.note("host killed: it did not end when its input closed");
            process_->kill();
            process_->waitForFinished(waitMs);
        }
    }
    discard(waitMs);
}

void DockProcess::discard(int waitMs) {
    if (!process_)
        return;
    QProcess* process = process_;
    process_ = nullptr;
    process->disconnect(&owner_);
    if (process->state() != QProcess::NotRunning) {
        trace_.note("host killed");
        process->kill();
        process->waitForFinished(waitMs);
    }
    process->deleteLater();
}

bool DockProcess::write(const QByteArray& bytes) {
    return process_ && process_->write(bytes) == bytes.size();
}

DockFault DockProcess::endFault() {
    takeErrorOutput();
    DockFault fault =
        DockFault::broken(process_->exitStatus() == QProcess::CrashExit ? DockFault::Cause::Crashed
                                                                        : DockFault::Cause::Exited);
    fault.exitCode = process_->exitCode();
    fault.line = lastErrorLine_;
    trace_.note(fault.cause == DockFault::Cause::Crashed
                    ? QByteArray("host crashed")
                    : "host exited with code " + QByteArray::number(fault.exitCode));
    return fault;
}

void DockProcess::takeErrorOutput() {
    // Free text for people: passed on, and the last line kept for a report of a death.
    if (!process_)
        return;
    const QByteArray text = process_->readAllStandardError();
    if (text.isEmpty())
        return;
    std::fwrite(text.constData(), 1, static_cast<size_t>(text.size()), stderr);
    trace_.errorOutput(text);
    errorBuffer_.append(text);
    const QList<QByteArray> lines = errorBuffer_.split('\n');
    for (const QByteArray& line : lines) {
        if (!line.trimmed().isEmpty())
            lastErrorLine_ = line.trimmed();
    }
    errorBuffer_ = lines.last().right(kMaxErrorLineBytes);
}

} // namespace velkar::dock
