#pragma once

// A fresh Wine prefix with the test controls registered in it (dockhost/fakes/register-fakes.sh),
// and its wineserver ended when it goes, so that no Wine process outlives a test. The target
// defines VELKAR_WINE64, VELKAR_WINESERVER, VELKAR_FAKE_CONTROLS and VELKAR_REGISTER_FAKES.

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
    // that worked. The script's output goes where `channels` says.
    bool create(QProcess::ProcessChannelMode channels = QProcess::ForwardedChannels) {
        QProcess script;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("WINE64"), QStringLiteral(VELKAR_WINE64));
        script.setProcessEnvironment(env);
        script.setProcessChannelMode(channels);
        script.start(QStringLiteral(VELKAR_REGISTER_FAKES),
                     {path_, QStringLiteral(VELKAR_FAKE_CONTROLS)});
        created_ = script.waitForFinished(300000) && script.exitStatus() == QProcess::NormalExit &&
                   script.exitCode() == 0;
        return created_;
    }

    // Ends the prefix's wineserver, and with it every process of the prefix, and waits until it
    // is gone.
    void end() {
        if (!created_)
            return;
        for (const char* option : {"-k", "-w"}) {
            QProcess server;
            server.setProcessEnvironment(wineEnvironment(path_));
            server.start(QStringLiteral(VELKAR_WINESERVER), {QString::fromLatin1(option)});
            server.waitForFinished(30000);
        }
        created_ = false;
    }

    const QString& path() const { return path_; }

private:
    QString path_;
    bool created_ = false;
};

} // namespace velkar::test
