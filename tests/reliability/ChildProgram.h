#pragma once

// The program's stand-in (kill_child) as a process of its own, as a user's second copy of the
// program or a program killed in the middle of a fetch: its settings, its start and the marks it
// prints on its standard output. The test's target defines KILL_CHILD as the stand-in's path.
#include "common/Dialogs.h"
#include "core/SettingsStore.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QString>

namespace velkar::test {

// How long a child may take to reach a mark.
constexpr int kChildWaitMs = 30000;

// The settings under `configFolder` that point the program at `dataFolder` and the dock's port 1.
inline void writeChildSettings(const QString& configFolder, const QString& dataFolder) {
    IniSettingsStore settings(configFolder + QStringLiteral("/Velkar"));
    settings.LagreInnstilling(kApplicationTitle, QStringLiteral("frmDataInn"),
                              QStringLiteral("ZLMMappe"), dataFolder);
    settings.LagreInnstilling(kApplicationTitle, QStringLiteral("DataPenner"),
                              QStringLiteral("OPLPort"), QStringLiteral("1"));
}

// Starts the stand-in on the virtual pen in `penFolder` (at four times its speed) with its
// settings under `configFolder` and `workFolder` as its current folder; it stops at the mark
// `holdAt`, or runs its fetch to the end when that is empty. With an `action`
// ("--os-version", "--os-transfer", "--program-transfer") it clicks that button instead.
inline void startChild(QProcess& child, const QString& penFolder, const QString& configFolder,
                       const QString& workFolder, const QString& holdAt,
                       const QString& action = QString()) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("VELKAR_VIRTUAL_PEN_DIR"), penFolder);
    env.insert(QStringLiteral("VELKAR_VIRTUAL_PEN_SPEEDUP"), QStringLiteral("4"));
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), configFolder);
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    child.setProcessEnvironment(env);
    child.setWorkingDirectory(workFolder);
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    QStringList arguments;
    if (!action.isEmpty())
        arguments << action;
    if (!holdAt.isEmpty())
        arguments << holdAt;
    child.start(QStringLiteral(KILL_CHILD), arguments);
}

// Reads the child's output until a line starts with `marker`; `output` gets everything read.
inline bool waitForLine(QProcess& child, const QByteArray& marker, QByteArray& output) {
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < kChildWaitMs) {
        for (const QByteArray& line : output.split('\n')) {
            if (line.startsWith(marker))
                return true;
        }
        if (!child.waitForReadyRead(kChildWaitMs - timer.elapsed()))
            return false;
        output += child.readAllStandardOutput();
    }
    return false;
}

} // namespace velkar::test
