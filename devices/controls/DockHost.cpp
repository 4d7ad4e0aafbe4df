#include "devices/controls/DockHost.h"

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

namespace velkar::dock {
namespace {

const QString kNewLine = QStringLiteral("\r\n");
constexpr int kProtocolVersion = 1;
constexpr qsizetype kMaxLineBytes = 65536;
constexpr quint32 kClassNotRegistered = 0x80040154; // REGDB_E_CLASSNOTREG
constexpr quint32 kInvalidClassString = 0x800401F3; // CO_E_CLASSSTRING: unknown ProgID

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

} // namespace

DockOptions DockOptions::fromEnvironment() {
    DockOptions options;
    const QString host = qEnvironmentVariable("VELKAR_DOCK_HOST");
    options.hostProgram =
        host.isEmpty() ? defaultHostProgram(QCoreApplication::applicationDirPath()) : host;
#ifdef Q_OS_WIN
    options.paths = PathStyle::native();
#else
    const QString wine = qEnvironmentVariable("VELKAR_WINE");
    options.wineProgram = wine.isEmpty() ? QStringLiteral("wine") : wine;
    QString prefix = qEnvironmentVariable("WINEPREFIX");
    if (prefix.isEmpty())
        prefix = QDir::homePath() + QStringLiteral("/.wine");
    options.paths = PathStyle::underWine(prefix);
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
    if (!process_)
        return;
    process_->disconnect(this);
    if (process_->state() != QProcess::NotRunning) {
        process_->closeWriteChannel();
        if (!process_->waitForFinished(options_.stopWaitMs)) {
            process_->kill();
            process_->waitForFinished(options_.stopWaitMs);
        }
    }
}

qint64 DockHost::processId() const {
    return process_ && process_->state() == QProcess::Running ? process_->processId() : 0;
}

void DockHost::refreshEpisode() {
    if (faultEpisode_ && !messagePending_ && (!window_ || window_->property("enabled").toBool()))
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
    const bool started = process_->waitForStarted(options_.helloLimitMs);
    QString failure;
    std::optional<QByteArray> hello;
    if (started)
        hello = nextLine(options_.helloLimitMs, failure);
    --inCall_;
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
    const std::optional<HostLine> line = parseHostLine(*hello);
    if (!line || line->kind != HostLine::Kind::Hello) {
        failBroken(
            QStringLiteral("dokkprogrammet hilste ikke, men skrev «%1»").arg(shortened(*hello)));
        return false;
    }
    if (line->version != kProtocolVersion) {
        failBroken(QStringLiteral("dokkprogrammet taler versjon %1, ventet %2")
                       .arg(line->version)
                       .arg(kProtocolVersion));
        return false;
    }
    scheduleDrain();
    return true;
}

bool DockHost::ensureCreated(DockControl& control) {
    if (control.handle_ != 0)
        return true;
    refreshEpisode();
    if (faultEpisode_)
        return false;
    const std::optional<HostLine> answer = exchange("create", {control.progId_.toUtf8()});
    if (!answer)
        return false;
    if (answer->kind == HostLine::Kind::Error) {
        const bool notRegistered =
            answer->hresult == kClassNotRegistered || answer->hresult == kInvalidClassString;
        const QString what =
            notRegistered
                ? QStringLiteral("Pennens styringsprogram (%1) er ikke installert "
                                 "for denne brukeren.")
                      .arg(control.progId_)
                : QStringLiteral("Pennens styringsprogram (%1) kunne ikke "
                                 "startes (%2 %3).")
                      .arg(control.progId_, hresultText(answer->hresult), answer->errorText);
        const QString todo =
            options_.paths.wine
                ? QStringLiteral("Installer driverpakken fra pennens produsent i Wine-prefikset "
                                 "%1.")
                      .arg(options_.paths.winePrefix)
                : QStringLiteral("Installer driverpakken fra pennens produsent.");
        fail(ControlUnavailable, what + kNewLine + todo, false);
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

std::optional<HostLine> DockHost::request(DockControl& control, QByteArrayView verb,
                                          const QList<QByteArray>& fields, const QString& member) {
    if (!ensureRunning() || !ensureCreated(control))
        return std::nullopt;
    QList<QByteArray> withHandle{QByteArray::number(control.handle_)};
    withHandle.append(fields);
    std::optional<HostLine> answer = exchange(verb, withHandle);
    if (!answer)
        return std::nullopt;
    if (answer->kind == HostLine::Kind::Error) {
        fail(CallRefused, refusedText(member, answer->hresult, answer->errorText), false);
        return std::nullopt;
    }
    return answer;
}

std::optional<HostLine> DockHost::exchange(QByteArrayView verb, const QList<QByteArray>& fields) {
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
    while (!answer && failure.isEmpty()) {
        if (answered_.contains(id)) {
            answer = answered_.take(id);
            break;
        }
        const std::optional<QByteArray> raw = nextLine(options_.silenceLimitMs, failure);
        if (!raw)
            break;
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
    if (!answer) {
        failBroken(failure);
        return std::nullopt;
    }
    scheduleDrain(); // what was read after the answer comes from the event loop
    return answer;
}

std::optional<QByteArray> DockHost::nextLine(int limitMs, QString& failure) {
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

void DockHost::fail(qint16 code, const QString& text, bool stopHost) {
    lastFault_ = code;
    if (stopHost)
        stopProcess();
    refreshEpisode();
    if (faultEpisode_)
        return; // this operation has had its message
    faultEpisode_ = true;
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
