#pragma once

// The program (program_child.cpp) run as a process of its own, with a home folder of its own, and
// talked to through its standard input and output.
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

#include <optional>

namespace velkar::test {

// A user's home for the program: configuration, virtual pen and a data folder, kept across
// several starts.
struct ChildHome {
    ChildHome() {
        for (const char* sub :
             {".config/Velkar", ".local/share", ".cache", "runtime", "pen", "data"})
            QDir().mkpath(folder.filePath(QString::fromLatin1(sub)));
        QFile::setPermissions(folder.filePath(QStringLiteral("runtime")),
                              QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                  QFileDevice::ExeOwner);
    }
    QString path(const QString& name) const { return folder.filePath(name); }
    QString settingsFile() const { return path(QStringLiteral(".config/Velkar/Velkar.ini")); }
    void store(const QString& section, const QString& key, const QString& value) const {
        QSettings settings(settingsFile(), QSettings::IniFormat);
        settings.setValue(section + u'/' + key, value);
    }
    QString stored(const QString& section, const QString& key) const {
        const QSettings settings(settingsFile(), QSettings::IniFormat);
        return settings.value(section + u'/' + key, QStringLiteral("<none>")).toString();
    }
    QProcessEnvironment environment() const {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("HOME"), folder.path());
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), path(QStringLiteral(".config")));
        env.insert(QStringLiteral("XDG_DATA_HOME"), path(QStringLiteral(".local/share")));
        env.insert(QStringLiteral("XDG_CACHE_HOME"), path(QStringLiteral(".cache")));
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), path(QStringLiteral("runtime")));
        env.insert(QStringLiteral("VELKAR_VIRTUAL_PEN_DIR"), path(QStringLiteral("pen")));
        env.insert(QStringLiteral("QT_FONT_DPI"), QStringLiteral("96"));
        return env;
    }

    QTemporaryDir folder;
};

class ProgramChild {
public:
    ProgramChild(const QString& program, const QProcessEnvironment& environment) {
        process_.setProcessEnvironment(environment);
        process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process_.start(program, {});
    }
    ~ProgramChild() {
        if (process_.state() != QProcess::NotRunning) {
            process_.kill();
            process_.waitForFinished(5000);
        }
    }

    bool started() { return process_.waitForStarted(10000); }

    void send(const QByteArray& command) {
        process_.write(command + '\n');
        process_.waitForBytesWritten(1000);
    }

    // The next line that begins with `prefix`, without it and its blank; nothing when none came
    // within `ms` or the process ended.
    std::optional<QString> waitForLine(const QString& prefix, int ms = 10000) {
        QDeadlineTimer deadline(ms);
        for (;;) {
            while (process_.canReadLine()) {
                const QString line = QString::fromUtf8(process_.readLine()).trimmed();
                if (line.startsWith(prefix))
                    return line.mid(prefix.size()).trimmed();
            }
            if (deadline.hasExpired() || process_.state() == QProcess::NotRunning)
                return std::nullopt;
            process_.waitForReadyRead(
                int(qMax<qint64>(1, qMin<qint64>(100, deadline.remainingTime()))));
        }
    }

    // Asks until a long operation is running with `status` in Label9; false after 5 s.
    bool waitUntilWaiting(const QString& status = {}) {
        for (QDeadlineTimer deadline(5000); !deadline.hasExpired(); QTest::qWait(50)) {
            send("state");
            const std::optional<QString> state = waitForLine(QStringLiteral("STATE"));
            if (!state)
                return false;
            if (state->startsWith(u'1') && state->mid(1).trimmed() == status)
                return true;
        }
        return false;
    }

    // Milliseconds until the process ended, or -1 when it still runs after `ms`.
    qint64 msUntilExit(int ms) {
        QElapsedTimer timer;
        timer.start();
        if (!process_.waitForFinished(ms))
            return -1;
        return timer.elapsed();
    }

    QProcess& process() { return process_; }

private:
    QProcess process_;
};

} // namespace velkar::test
