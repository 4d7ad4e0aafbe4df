#pragma once

// A fresh Wine prefix with the test controls registered in it (dockhost/fakes/register-fakes.sh),
// and its wineserver ended when it goes, so that no Wine process outlives a test. The target
// defines VELKAR_WINE64, VELKAR_WINESERVER, VELKAR_FAKE_CONTROLS and VELKAR_REGISTER_FAKES.

#include <QDir>
#include <QProcess>
#include <QString>

namespace velkar::test {

// The environment of a Wine program in `prefix`, Wine's own debug output off.
inline QProcessEnvironment wineEnvironment(const QString& prefix) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("WINEPREFIX"), prefix);
    env.insert(QStringLiteral("WINEDEBUG"), QStringLiteral("-all"));
    return env;
}

class WinePrefix {
public:
    explicit WinePrefix(QString path) : path_(std::move(path)) {}
    ~WinePrefix() { end(); }
    WinePrefix(const WinePrefix&) = delete;
    WinePrefix& operator=(const WinePrefix&) = delete;

    // Creates the prefix and registers the test controls (15 to 35 s on a fresh prefix); whether
    // that worked. The script's output goes where `channels` says. Wine's first start of a prefix
    // has failed once in a few hundred runs on a loaded machine (a tool of the new prefix that
    // would not start); a second try on a new folder tells that apart from a real fault, which
    // fails both times.
    bool create(QProcess::ProcessChannelMode channels = QProcess::ForwardedChannels) {
        for (int attempt = 1; attempt <= 2 && !created_; ++attempt) {
            created_ = runRegisterScript(channels);
            if (!created_) {
                qWarning("Wine prefix %s: creating it failed (attempt %d)", qPrintable(path_),
                         attempt);
                endServer();
                QDir(path_).removeRecursively();
            }
        }
        return created_;
    }

    // Ends the prefix's wineserver, and with it every process of the prefix, and waits until it
    // is gone.
    void end() {
        if (!created_)
            return;
        endServer();
        created_ = false;
    }

    const QString& path() const { return path_; }

private:
    bool runRegisterScript(QProcess::ProcessChannelMode channels) const {
        QProcess script;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("WINE64"), QStringLiteral(VELKAR_WINE64));
        script.setProcessEnvironment(env);
        script.setProcessChannelMode(channels);
        script.start(QStringLiteral(VELKAR_REGISTER_FAKES),
                     {path_, QStringLiteral(VELKAR_FAKE_CONTROLS)});
        return script.waitForFinished(300000) && script.exitStatus() == QProcess::NormalExit &&
               script.exitCode() == 0;
    }

    void endServer() const {
        for (const char* option : {"-k", "-w"}) {
            QProcess server;
            server.setProcessEnvironment(wineEnvironment(path_));
            server.start(QStringLiteral(VELKAR_WINESERVER), {QString::fromLatin1(option)});
            server.waitForFinished(30000);
        }
    }

    QString path_;
    bool created_ = false;
};

} // namespace velkar::test
