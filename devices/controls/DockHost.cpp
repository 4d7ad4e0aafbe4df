#include "devices/controls/DockHost.h"

#include "devices/controls/WinePorts.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTimer>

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

const QString kNewLine = QStringLiteral("\r\n");
constexpr int kProtocolVersion = 2;
constexpr int kWineHelloLimitMs = 120000; // the first start after a Wine upgrade takes 15-20 s
constexpr qsizetype kMaxLineBytes = 65536;
constexpr quint32 kClassNotRegistered = 0x80040154; // REGDB_E_CLASSNOTREG
constexpr quint32 kInvalidClassString = 0x800401F3; // CO_E_CLASSSTRING: unknown ProgID
constexpr quint32 kNotLicensed = 0x80040112;        // CLASS_E_NOTLICENSED
constexpr quint32 kFileNotFound = 0x80070002;       // the registered file is not there
constexpr quint32 kModuleNotFound = 0x8007007E;     // a DLL it needs is missing
constexpr quint32 kBadExeFormat = 0x800700C1;       // a file of another architecture

QString shortened(const QByteArray& bytes) {
    constexpr qsizetype kShown = 80;
    QString text = QString::fromUtf8(bytes.left(kShown)).trimmed();
    if (bytes.size() > kShown)
        text += QStringLiteral("…");
    return text;
}

QString brokenText(const QString& reason) {
    return QStringLiteral("Forbindelsen med dokkprogrammet ble brutt (%1).").arg(reason) +
           kNewLine + QStringLiteral("Sjekk at dokken er koblet til, og prøv igjen.");
}

QString inSeconds(int ms) {
    const int seconds = (ms + 999) / 1000;
    return seconds == 1 ? QStringLiteral("1 sekund") : QStringLiteral("%1 sekunder").arg(seconds);
}

// "45 s", "2 min 5 s": how long a call has run, for the status text.
QString runningFor(int seconds) {
    if (seconds < 60)
        return QStringLiteral("%1 s").arg(seconds);
    return QStringLiteral("%1 min %2 s").arg(seconds / 60).arg(seconds % 60);
}

QString bits(const QString& architecture) {
    return architecture == QStringLiteral("x64") ? QStringLiteral("64") : QStringLiteral("32");
}

// What to do about a DLL that a control needs and that is missing. Under Wine the runtimes of
// the controls' era come from winetricks.
QString missingDllRemedy(const QString& dll, const PathStyle& paths) {
    if (!paths.wine)
        return QStringLiteral("Installer driverpakken fra pennens produsent på nytt; den skal "
                              "ha med %1.")
            .arg(dll);
    static const QMap<QString, QString> kWinetricks{
        {QStringLiteral("msvbvm60.dll"), QStringLiteral("vb6run")},
        {QStringLiteral("mfc42.dll"), QStringLiteral("mfc42")},
        {QStringLiteral("mfc42u.dll"), QStringLiteral("mfc42")},
        {QStringLiteral("msvcp60.dll"), QStringLiteral("vcrun6")},
        {QStringLiteral("msvcirt.dll"), QStringLiteral("vcrun6")},
        {QStringLiteral("mfc71.dll"), QStringLiteral("vcrun2003")},
        {QStringLiteral("msvcr71.dll"), QStringLiteral("vcrun2003")},
        {QStringLiteral("msvcp71.dll"), QStringLiteral("vcrun2003")},
    };
    const QString verb = kWinetricks.value(dll.toLower());
    if (!verb.isEmpty())
        return QStringLiteral("Installer den i Wine-prefikset: WINEPREFIX=%1 winetricks %2")
            .arg(paths.winePrefix, verb);
    return QStringLiteral("Legg %1 i Wine-prefikset %2 (mappen drive_c/windows/system32, eller "
                          "syswow64 i et 64-biters prefiks), eller installer driverpakken fra "
                          "pennens produsent på nytt.")
        .arg(dll, paths.winePrefix);
}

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

} // namespace

DockOptions DockOptions::fromEnvironment() {
    DockOptions options;
    const QString host = qEnvironmentVariable("VELKAR_DOCK_HOST");
    options.hostProgram =
        host.isEmpty() ? defaultHostProgram(QCoreApplication::applicationDirPath()) : host;
    // The packaged host is the 32-bit one, which the maker's 32-bit controls need; a host named
    // in VELKAR_DOCK_HOST may be either.
    if (host.isEmpty())
        options.expectedArchitecture = QStringLiteral("x86");
#ifdef Q_OS_WIN
    options.paths = PathStyle::native();
#else
    const QString wine = qEnvironmentVariable("VELKAR_WINE");
    options.wineProgram = wine.isEmpty() ? QStringLiteral("wine") : wine;
    QString prefix = qEnvironmentVariable("WINEPREFIX");
    if (prefix.isEmpty())
        prefix = QDir::homePath() + QStringLiteral("/.wine");
    options.paths = PathStyle::underWine(prefix);
    options.helloLimitMs = kWineHelloLimitMs;
    options.portProblem = [prefix](qint16 port) {
        return winePortProblem(prefix, port);
    };
#endif
    return options;
}

QString DockOptions::defaultHostProgram(const QString& programFolder) {
    const QString beside = programFolder + QStringLiteral("/velkar-dock.exe");
    const QString packaged =
        QDir::cleanPath(programFolder + QStringLiteral("/../lib/velkar/velkar-dock.exe"));
    return !QFileInfo(beside).isFile() && QFileInfo(packaged).isFile() ? packaged : beside;
}

// --- DockControl ---------------------------------------------------------------------------

DockControl::DockControl(DockHost& host, QString progId, EventHandler onEvent)
    : host_(host), progId_(std::move(progId)), onEvent_(std::move(onEvent)) {
    host_.controls_.append(this);
}

DockControl::~DockControl() {
    host_.controls_.removeAll(this);
}

std::optional<HostLine> DockControl::put(int dispatchId, const Value& value,
                                         const QString& member) {
    bool known = false;
    for (Property& property : properties_) {
        if (property.dispatchId == dispatchId) {
            property.value = value;
            known = true;
        }
    }
    if (!known)
        properties_.append({dispatchId, value, member});
    const bool createdNow = handle_ == 0;
    if (!host_.ensureRunning() || !host_.ensureCreated(*this))
        return std::nullopt;
    if (createdNow)
        return host_.lastReplayed_; // the creation replayed this property with the others
    return host_.request(*this, "put", {QByteArray::number(dispatchId), formatValue(value)},
                         member);
}

std::optional<HostLine> DockControl::putPort(int dispatchId, const Value& value, qint16 port) {
    const QString problem =
        host_.options_.portProblem ? host_.options_.portProblem(port) : QString();
    host_.portRefused_ = !problem.isEmpty();
    if (host_.portRefused_) {
        host_.fail(PortUnavailable, problem, false);
        return std::nullopt;
    }
    return put(dispatchId, value, QStringLiteral("Port"));
}

void DockControl::reportUnusable(const QString& member, const QString& detail) {
    host_.fail(CallRefused,
               QStringLiteral("Pennens styringsprogram ga et uventet svar på kallet %1 (%2).")
                       .arg(member, detail) +
                   kNewLine +
                   QStringLiteral("Sjekk at driverpakken fra pennens produsent er riktig "
                                  "installert, og prøv igjen."),
               false);
}

std::optional<HostLine> DockControl::call(int dispatchId, const QList<Value>& arguments,
                                          const QString& member) {
    QList<QByteArray> fields{QByteArray::number(dispatchId)};
    for (const Value& argument : arguments)
        fields.append(formatValue(argument));
    return host_.request(*this, "call", fields, member);
}

qint16 DockControl::lastFault() const {
    return host_.lastFault_;
}

// --- DockHost ------------------------------------------------------------------------------

DockHost::DockHost(Dialogs& dialogs, DockOptions options, QObject* parent)
    : QObject(parent), dialogs_(dialogs), options_(std::move(options)) {}

DockHost::~DockHost() {
    stopHost();
}

void DockHost::stopHost() {
    if (!process_ || inCall_ > 0)
        return;
    QProcess* process = process_;
    process->disconnect(this);
    if (process->state() != QProcess::NotRunning) {
        process->closeWriteChannel();
        if (!process->waitForFinished(options_.stopWaitMs)) {
            process->kill();
            process->waitForFinished(options_.stopWaitMs);
        }
    }
    stopProcess(); // forgets it, and the controls it held
}

qint64 DockHost::processId() const {
    return process_ && process_->state() == QProcess::Running ? process_->processId() : 0;
}

bool DockHost::faultOperationRunning() const {
    return operation_ && faultOperation_ && operation_->running() &&
           operation_->operationNumber() == *faultOperation_;
}

void DockHost::refreshEpisode() {
    if (faultEpisode_ && !messagePending_ && !faultOperationRunning())
        faultEpisode_ = false;
}

bool DockHost::ensureRunning() {
    refreshEpisode();
    if (process_ && process_->state() == QProcess::Running)
        return true;
    if (faultEpisode_)
        return false; // this operation met a fault already: no second host, no second message

    const QFileInfo host(options_.hostProgram);
    if (!host.isFile()) {
        fail(HostUnavailable,
             QStringLiteral("Finner ikke dokkprogrammet velkar-dock.exe (%1).")
                     .arg(QDir::toNativeSeparators(options_.hostProgram)) +
                 kNewLine +
                 QStringLiteral("Installer Velkar på nytt, eller sett VELKAR_DOCK_HOST til "
                                "dokkprogrammets sti."),
             false);
        return false;
    }
    QString program = host.absoluteFilePath();
    QStringList arguments = options_.hostArguments;
    if (!options_.wineProgram.isEmpty()) {
        const QString wine = options_.wineProgram.contains(u'/')
                                 ? (QFileInfo(options_.wineProgram).isExecutable() &&
                                            QFileInfo(options_.wineProgram).isFile()
                                        ? options_.wineProgram
                                        : QString())
                                 : QStandardPaths::findExecutable(options_.wineProgram);
        if (wine.isEmpty()) {
            fail(HostUnavailable,
                 QStringLiteral("Finner ikke Wine (%1), som trengs for å nå pennens dokk.")
                         .arg(options_.wineProgram) +
                     kNewLine +
                     QStringLiteral("Installer Wine, eller sett VELKAR_WINE til Wine-programmets "
                                    "sti."),
                 false);
            return false;
        }
        if (!QFileInfo(options_.paths.winePrefix).isDir()) {
            fail(HostUnavailable,
                 QStringLiteral("Wine-prefikset %1 finnes ikke, så pennens styringsprogram kan "
                                "ikke være installert der.")
                         .arg(options_.paths.winePrefix) +
                     kNewLine +
                     QStringLiteral("Installer driverpakken fra pennens produsent i det "
                                    "prefikset, eller sett WINEPREFIX til prefikset der den er "
                                    "installert."),
                 false);
            return false;
        }
        arguments.prepend(program);
        program = wine;
    }

    process_ = new QProcess(this);
    process_->setProgram(program);
    process_->setArguments(arguments);
    // The controls read and write bare file names (OK.txt) in their process's working folder.
    process_->setWorkingDirectory(QDir::currentPath());
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    if (!environment.contains(QStringLiteral("WINEDEBUG")))
        environment.insert(QStringLiteral("WINEDEBUG"), QStringLiteral("-all"));
    // When Wine updates the prefix it would offer to download Mono and Gecko, which the
    // controls do not need, in dialogs nobody expects from a fetch.
    if (!environment.contains(QStringLiteral("WINEDLLOVERRIDES")))
        environment.insert(QStringLiteral("WINEDLLOVERRIDES"), QStringLiteral("mscoree,mshtml="));
    process_->setProcessEnvironment(environment);
#ifdef Q_OS_LINUX
    // The host ends with the program even when the program is killed.
    process_->setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGKILL); });
#endif
    connect(process_, &QProcess::readyReadStandardOutput, this, &DockHost::drain);
    connect(process_, &QProcess::readyReadStandardError, this, &DockHost::takeErrorOutput);
    connect(process_, &QProcess::finished, this, &DockHost::onFinished);
    lastErrorLine_.clear();
    errorBuffer_.clear();

    process_->start();
    ++inCall_; // no delivery from the event loop until the hello is through
    if (!options_.wineProgram.isEmpty()) {
        statusShown_ = true;
        emit statusChanged(QStringLiteral("Starter Wine ..."));
    }
    const bool started = process_->waitForStarted(options_.helloLimitMs);
#ifdef Q_OS_WIN
    if (started)
        tieToThisProgram(process_->processId());
#endif
    QString failure;
    std::optional<QByteArray> hello;
    if (started)
        hello = nextLine(options_.helloLimitMs, failure);
    --inCall_;
    if (statusShown_) {
        statusShown_ = false;
        emit statusChanged(QString());
    }
    if (!started) {
        const QString reason = process_->errorString();
        fail(
            HostUnavailable,
            QStringLiteral("Dokkprogrammet kunne ikke startes (%1: %2).")
                    .arg(QDir::toNativeSeparators(program), reason) +
                kNewLine +
                (options_.wineProgram.isEmpty()
                     ? QStringLiteral("Installer Velkar på nytt.")
                     : QStringLiteral("Installer Velkar på nytt, og sjekk at Wine er installert.")),
            true);
        return false;
    }
    if (!hello) {
        failBroken(failure);
        return false;
    }
    if (!acceptHello(*hello))
        return false;
    scheduleDrain();
    return true;
}

// The hello must come from a host of this installation: the same protocol, and the architecture
// the controls need. Another one is no broken connection but a wrong file, which reinstalling
// mends.
bool DockHost::acceptHello(const QByteArray& raw) {
    const std::optional<HostLine> line = parseHostLine(raw);
    if (!line || line->kind != HostLine::Kind::Hello) {
        failBroken(
            QStringLiteral("dokkprogrammet hilste ikke, men skrev «%1»").arg(shortened(raw)));
        return false;
    }
    const bool rightVersion = line->version == kProtocolVersion;
    const bool rightArchitecture = options_.expectedArchitecture.isEmpty() ||
                                   line->architecture == options_.expectedArchitecture;
    if (rightVersion && rightArchitecture)
        return true;
    const QString found =
        rightVersion ? QStringLiteral("et %1-biters dokkprogram").arg(bits(line->architecture))
                     : QStringLiteral("protokollversjon %1").arg(line->version);
    const QString expected =
        rightVersion ? QStringLiteral("det %1-biters som pennens styringsprogram trenger")
                           .arg(bits(options_.expectedArchitecture))
                     : QStringLiteral("versjon %1").arg(kProtocolVersion);
    fail(HostUnavailable,
         QStringLiteral("Dokkprogrammet %1 hører til en annen utgave av Velkar (%2, ventet %3).")
                 .arg(QDir::toNativeSeparators(QFileInfo(options_.hostProgram).absoluteFilePath()),
                      found, expected) +
             kNewLine + QStringLiteral("Installer Velkar på nytt."),
         true);
    return false;
}

bool DockHost::ensureCreated(DockControl& control) {
    if (control.handle_ != 0)
        return true;
    refreshEpisode();
    if (faultEpisode_)
        return false;
    QList<QByteArray> fields{control.progId_.toUtf8()};
    const QString key = options_.licenceKey ? options_.licenceKey(control.progId_) : QString();
    if (!key.isEmpty())
        fields.append(formatValue(Value::str(key)));
    const std::optional<HostLine> answer = exchange("create", fields);
    if (!answer)
        return false;
    if (answer->kind == HostLine::Kind::Error) {
        fail(ControlUnavailable, creationFailureText(control, *answer), false);
        return false;
    }
    if (!answer->bareNumber || answer->handle <= 0) {
        failBroken(QStringLiteral("uventet svar på opprettelsen av %1").arg(control.progId_));
        return false;
    }
    control.handle_ = answer->handle;
    const QList<DockControl::Property> properties = control.properties_;
    lastReplayed_.reset();
    for (const DockControl::Property& property : properties) {
        lastReplayed_ = request(
            control, "put", {QByteArray::number(property.dispatchId), formatValue(property.value)},
            property.member);
        if (control.handle_ == 0)
            return false; // the host went away
    }
    return true;
}

// Why a control could not be created, from what the host found out, and what to do about it.
QString DockHost::creationFailureText(const DockControl& control, const HostLine& answer) const {
    const QString& progId = control.progId_;
    const QString server =
        answer.details.value(QStringLiteral("server")).asText().value_or(QString());
    const QString installHere =
        options_.paths.wine
            ? QStringLiteral("Installer driverpakken fra pennens produsent i Wine-prefikset %1.")
                  .arg(options_.paths.winePrefix)
            : QStringLiteral("Installer driverpakken fra pennens produsent.");
    switch (answer.hresult) {
    case kClassNotRegistered:
    case kInvalidClassString:
        return QStringLiteral("Pennens styringsprogram (%1) er ikke installert for denne brukeren.")
                   .arg(progId) +
               kNewLine + installHere;
    case kNotLicensed:
        return QStringLiteral("Pennens styringsprogram (%1) krever en lisensnøkkel, og lisensen "
                              "er ikke installert på denne maskinen.")
                   .arg(progId) +
               kNewLine +
               QStringLiteral("Legg nøkkelen fra pennens produsent i %1, under [Dokk] som "
                              "Lisens.%2=<nøkkel>, eller installer driverpakken med lisensen.")
                   .arg(options_.licenceKeyPlace.isEmpty() ? QStringLiteral("innstillingene")
                                                           : options_.licenceKeyPlace,
                        progId);
    case kFileNotFound:
        if (!server.isEmpty())
            return QStringLiteral("Pennens styringsprogram (%1) er registrert, men filen %2 "
                                  "finnes ikke.")
                       .arg(progId, server) +
                   kNewLine +
                   QStringLiteral("Installer driverpakken fra pennens produsent på nytt.");
        break;
    case kModuleNotFound:
        if (const auto missing = answer.details.value(QStringLiteral("missing")).asText())
            return QStringLiteral("Pennens styringsprogram (%1) kunne ikke startes: %2 trenger "
                                  "%3, som mangler.")
                       .arg(progId, server.isEmpty() ? progId : server, *missing) +
                   kNewLine + missingDllRemedy(*missing, options_.paths);
        break;
    case kBadExeFormat:
        if (const auto machine = answer.details.value(QStringLiteral("machine")).asText())
            return QStringLiteral("Pennens styringsprogram (%1, filen %2) er %3-biters og kan ikke "
                                  "lastes av dokkprogrammet %4.")
                       .arg(progId, server, bits(*machine),
                            QDir::toNativeSeparators(
                                QFileInfo(options_.hostProgram).absoluteFilePath())) +
                   kNewLine + QStringLiteral("Installer Velkar på nytt.");
        break;
    default:
        break;
    }
    return QStringLiteral("Pennens styringsprogram (%1) kunne ikke startes (%2 %3).")
               .arg(progId, hresultText(answer.hresult), answer.errorText) +
           kNewLine + installHere;
}

std::optional<HostLine> DockHost::request(DockControl& control, QByteArrayView verb,
                                          const QList<QByteArray>& fields, const QString& member) {
    if (verb == "call" && portRefused_) {
        lastFault_ = PortUnavailable; // told when the port was set; the pen is not woken
        return std::nullopt;
    }
    if (!ensureRunning() || !ensureCreated(control))
        return std::nullopt;
    QList<QByteArray> withHandle{QByteArray::number(control.handle_)};
    withHandle.append(fields);
    std::optional<HostLine> answer = exchange(verb, withHandle, member);
    if (!answer)
        return std::nullopt;
    if (answer->kind == HostLine::Kind::Error) {
        fail(CallRefused, refusedText(member, answer->hresult, answer->errorText), false);
        return std::nullopt;
    }
    return answer;
}

std::optional<HostLine> DockHost::exchange(QByteArrayView verb, const QList<QByteArray>& fields,
                                           const QString& member) {
    const qint64 id = nextId_;
    nextId_ = nextId_ >= std::numeric_limits<qint32>::max() ? 1 : nextId_ + 1;
    const QByteArray line = formatRequest(id, verb, fields);
    if (process_->write(line) != line.size()) {
        failBroken(QStringLiteral("kunne ikke skrive til dokkprogrammet"));
        return std::nullopt;
    }

    ++inCall_;
    waiting_.append(id);
    std::optional<HostLine> answer;
    QString failure;
    QElapsedTimer running;
    running.start();
    while (!answer && failure.isEmpty()) {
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
        const std::optional<QByteArray> raw =
            left <= 0 ? std::nullopt
                      : nextLine(static_cast<int>(callLimitFirst ? left : options_.silenceLimitMs),
                                 failure, &silent);
        if (!raw) {
            if (left <= 0 || (callLimitFirst && silent))
                failure = QStringLiteral("kallet %1 ble ikke ferdig på %2")
                              .arg(member.isEmpty() ? QString::fromLatin1(verb) : member,
                                   inSeconds(options_.callLimitMs));
            break;
        }
        const std::optional<HostLine> parsed = parseHostLine(*raw);
        const bool notUnderstood =
            parsed && parsed->kind == HostLine::Kind::Error && parsed->id < 0;
        if (!parsed || parsed->kind == HostLine::Kind::Hello || notUnderstood) {
            failure = notUnderstood
                          ? QStringLiteral("dokkprogrammet forstod ikke forespørselen: %1 %2")
                                .arg(hresultText(parsed->hresult), parsed->errorText)
                          : QStringLiteral("uforståelig svar «%1»").arg(shortened(*raw));
        } else if (parsed->kind == HostLine::Kind::Event) {
            dispatchEvent(*parsed);
            if (!process_)
                failure = QStringLiteral("forbindelsen ble stengt");
        } else if (parsed->kind == HostLine::Kind::Busy) {
            noteBusy(*parsed, member);
        } else if (parsed->kind == HostLine::Kind::Window) {
            noteWindow(*parsed);
        } else if (parsed->id == id) {
            answer = parsed;
        } else if (waiting_.contains(parsed->id)) {
            answered_.insert(parsed->id, *parsed); // an outer call's answer
        } else {
            failure = QStringLiteral("svar på en forespørsel som ikke ble sendt (%1)")
                          .arg(shortened(*raw));
        }
    }
    waiting_.removeAll(id);
    --inCall_;
    if (statusShown_ && inCall_ == 0) {
        statusShown_ = false;
        emit statusChanged(QString());
    }
    if (!answer) {
        failBroken(failure);
        return std::nullopt;
    }
    scheduleDrain(); // what was read after the answer comes from the event loop
    return answer;
}

// A call that runs long: the user sees that the dock still works (a receive of a full pen at
// 19,200 baud may take minutes).
void DockHost::noteBusy(const HostLine& line, const QString& member) {
    statusShown_ = true;
    const QString time = runningFor(line.seconds);
    emit statusChanged(
        member == QStringLiteral("ReceiveFiles")
            ? QStringLiteral("Mottar fortsatt data fra pennen (%1) ...").arg(time)
            : QStringLiteral("Venter fortsatt på pennens styringsprogram (%1, %2) ...")
                  .arg(member, time));
}

// A window the control opened (its own message box, say) waits for the user; the host has
// brought it to the front, and the status says so.
void DockHost::noteWindow(const HostLine& line) {
    const QString title = line.title.isEmpty() ? QStringLiteral("uten tittel") : line.title;
    std::fprintf(stderr, "velkar: the control opened a window: %s\n", qPrintable(title));
    statusShown_ = true;
    emit statusChanged(
        QStringLiteral("Pennens styringsprogram viser et eget vindu («%1»). Svar på det for å "
                       "gå videre.")
            .arg(title));
}

std::optional<QByteArray> DockHost::nextLine(int limitMs, QString& failure, bool* silent) {
    QElapsedTimer silence;
    silence.start();
    while (process_) {
        if (process_->canReadLine()) {
            QByteArray line = process_->readLine(kMaxLineBytes + 2);
            if (!line.endsWith('\n')) {
                failure = QStringLiteral("en linje fra dokkprogrammet var for lang");
                return std::nullopt;
            }
            line.chop(1);
            return line;
        }
        if (process_->bytesAvailable() > kMaxLineBytes + 1) {
            failure = QStringLiteral("en linje fra dokkprogrammet var for lang");
            return std::nullopt;
        }
        if (process_->state() != QProcess::Running) {
            if (process_->exitStatus() == QProcess::CrashExit)
                failure = QStringLiteral("dokkprogrammet krasjet");
            else
                failure = QStringLiteral("dokkprogrammet avsluttet med kode %1")
                              .arg(process_->exitCode());
            takeErrorOutput();
            if (!lastErrorLine_.isEmpty())
                failure += QStringLiteral(": ") + shortened(lastErrorLine_);
            return std::nullopt;
        }
        const qint64 left = limitMs - silence.elapsed();
        if (left <= 0) {
            if (silent)
                *silent = true;
            failure = QStringLiteral("dokkprogrammet svarte ikke på %1").arg(inSeconds(limitMs));
            return std::nullopt;
        }
        process_->waitForReadyRead(static_cast<int>(left));
    }
    failure = QStringLiteral("forbindelsen ble stengt");
    return std::nullopt;
}

void DockHost::takeErrorOutput() {
    // Free text for people: passed on, and the last line kept for a report of a death.
    if (!process_)
        return;
    const QByteArray text = process_->readAllStandardError();
    if (text.isEmpty())
        return;
    std::fwrite(text.constData(), 1, static_cast<size_t>(text.size()), stderr);
    errorBuffer_.append(text);
    const QList<QByteArray> lines = errorBuffer_.split('\n');
    for (const QByteArray& line : lines) {
        if (!line.trimmed().isEmpty())
            lastErrorLine_ = line.trimmed();
    }
    errorBuffer_ = lines.last().right(kMaxLineBytes);
}

void DockHost::dispatchEvent(const HostLine& line) {
    for (DockControl* control : std::as_const(controls_)) {
        if (control->handle_ == line.handle && control->handle_ != 0) {
            if (control->onEvent_)
                control->onEvent_(line);
            return;
        }
    }
    qWarning("velkar-dock: an event of the unknown control %d", line.handle);
}

void DockHost::scheduleDrain() {
    if (drainScheduled_ || !process_ || !process_->canReadLine())
        return;
    drainScheduled_ = true;
    QTimer::singleShot(0, this, [this] {
        drainScheduled_ = false;
        drain();
    });
}

void DockHost::drain() {
    if (inCall_ > 0)
        return; // the waiting call reads on
    while (process_ && process_->canReadLine()) {
        QByteArray raw = process_->readLine(kMaxLineBytes + 2);
        if (!raw.endsWith('\n')) {
            failBroken(QStringLiteral("en linje fra dokkprogrammet var for lang"));
            return;
        }
        raw.chop(1);
        const std::optional<HostLine> line = parseHostLine(raw);
        if (line && line->kind == HostLine::Kind::Busy)
            continue; // written just before its call's answer: nothing to show any more
        if (line && line->kind == HostLine::Kind::Window) {
            noteWindow(*line);
            continue;
        }
        if (!line || line->kind != HostLine::Kind::Event) {
            failBroken(QStringLiteral("uforståelig melding «%1»").arg(shortened(raw)));
            return;
        }
        dispatchEvent(*line);
        if (inCall_ > 0)
            return; // a handler called into the host; that call reads the rest
    }
    if (process_ && process_->bytesAvailable() > kMaxLineBytes + 1)
        failBroken(QStringLiteral("en linje fra dokkprogrammet var for lang"));
}

void DockHost::onFinished() {
    if (inCall_ > 0 || !process_)
        return; // a waiting call notices
    drain();    // events written before the end still count
    if (!process_)
        return;
    takeErrorOutput();
    QString reason =
        process_->exitStatus() == QProcess::CrashExit
            ? QStringLiteral("dokkprogrammet krasjet")
            : QStringLiteral("dokkprogrammet avsluttet med kode %1").arg(process_->exitCode());
    if (!lastErrorLine_.isEmpty())
        reason += QStringLiteral(": ") + shortened(lastErrorLine_);
    failBroken(reason);
}

void DockHost::failBroken(const QString& reason) {
    fail(ConnectionBroken, brokenText(reason), true);
}

void DockHost::stopProcess() {
    if (!process_)
        return;
    QProcess* process = process_;
    process_ = nullptr;
    process->disconnect(this);
    if (process->state() != QProcess::NotRunning) {
        process->kill();
        process->waitForFinished(options_.stopWaitMs);
    }
    process->deleteLater();
    answered_.clear();
    for (DockControl* control : std::as_const(controls_))
        control->handle_ = 0;
}

void DockHost::fail(qint16 code, const QString& text, bool endHost) {
    lastFault_ = code;
    if (endHost)
        stopProcess();
    refreshEpisode();
    if (faultEpisode_)
        return; // this operation has had its message
    faultEpisode_ = true;
    faultOperation_.reset();
    if (operation_ && operation_->running())
        faultOperation_ = operation_->operationNumber();
    messagePending_ = true;
    emit faultReported(text);
    QPointer<DockHost> self(this);
    QTimer::singleShot(0, this, [this, self, text] {
        dialogs_.message(text, Dialogs::Icon::Error);
        if (self)
            messagePending_ = false;
    });
}

QString DockHost::refusedText(const QString& member, quint32 hresult, const QString& text) const {
    return QStringLiteral("Pennens styringsprogram avviste kallet %1 (%2 %3).")
               .arg(member, hresultText(hresult), text) +
           kNewLine +
           QStringLiteral("Sjekk at dokken er koblet til og at driverpakken fra pennens "
                          "produsent er riktig installert, og prøv igjen.");
}

} // namespace velkar::dock
