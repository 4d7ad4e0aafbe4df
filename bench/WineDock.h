#pragma once

// The x86_64 dock host under wine64 with the test controls, for the benchmarks: a fresh Wine
// prefix with the controls registered, the environment that makes the program's dock find the
// host there, and the CPU time of every process of that prefix (the host, wineserver and the
// prefix's own Wine services).

#if defined(VELKAR_WINE64) && defined(VELKAR_DOCK_HOST)
#include "tests/support/WinePrefix.h"
#endif

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>

#include <cstdio>
#include <unistd.h>

namespace velkar::bench {

class WineDock {
public:
    // Whether wine64 and the host were found at build time; `why` says what is missing.
    static bool available(QString& why) {
#if defined(VELKAR_WINE64) && defined(VELKAR_DOCK_HOST)
        for (const char* file : {VELKAR_WINE64, VELKAR_WINESERVER, VELKAR_DOCK_HOST,
                                 VELKAR_FAKE_CONTROLS, VELKAR_REGISTER_FAKES}) {
            if (!QFileInfo::exists(QString::fromUtf8(file))) {
                why = QStringLiteral("%1 is missing").arg(QString::fromUtf8(file));
                return false;
            }
        }
        return true;
#else
        why = QStringLiteral("built without wine64 or the x86_64 dock host (Debian: wine64, "
                             "g++-mingw-w64-x86-64, mingw-w64-tools)");
        return false;
#endif
    }

#if defined(VELKAR_WINE64) && defined(VELKAR_DOCK_HOST)
    // Creates the prefix and registers the controls; `ok` tells whether that worked. The
    // prefix's wineserver ends with this object.
    WineDock() : prefix_(dir_.filePath(QStringLiteral("prefix"))), wine_(prefix_) {
        ok = wine_.create(QProcess::ForwardedErrorChannel);
    }

    // Points the program's dock at the host, wine64 and this prefix (DockOptions::fromEnvironment).
    void exportEnvironment() const {
        qputenv("WINEPREFIX", QFile::encodeName(prefix_));
        qputenv("VELKAR_WINE", VELKAR_WINE64);
        qputenv("VELKAR_DOCK_HOST", VELKAR_DOCK_HOST);
        qunsetenv("VELKAR_FAKE_RECORD"); // the controls record nothing
    }
#endif

    const QString& prefix() const {
        return prefix_;
    }
    QString path(const QString& name) const {
        return dir_.filePath(name);
    }

    // CPU seconds (user and system) used so far by the processes of this prefix that are alive
    // now: those whose environment holds WINEPREFIX=<prefix>. Processes that ended meanwhile are
    // not counted, so take it while the host is running.
    double prefixCpuSeconds(int* processes = nullptr) const {
        const QByteArray wanted = "WINEPREFIX=" + QFile::encodeName(prefix_);
        const double tick = static_cast<double>(sysconf(_SC_CLK_TCK));
        double seconds = 0;
        int count = 0;
        const QStringList pids = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs);
        for (const QString& pid : pids) {
            bool number = false;
            pid.toInt(&number);
            if (!number)
                continue;
            QFile environ(QStringLiteral("/proc/%1/environ").arg(pid));
            if (!environ.open(QIODevice::ReadOnly) ||
                !environ.readAll().split('\0').contains(wanted))
                continue;
            QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
            if (!stat.open(QIODevice::ReadOnly))
                continue;
            const QByteArray line = stat.readAll();
            // The fields after the command name (which may hold blanks), from field 3 on.
            const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
            if (fields.size() < 13)
                continue;
            seconds += static_cast<double>(fields[11].toLongLong() + fields[12].toLongLong()) /
                       tick; // utime and stime, fields 14 and 15
            ++count;
        }
        if (processes)
            *processes = count;
        return seconds;
    }

    bool ok = false;

private:
    QTemporaryDir dir_;
    QString prefix_;
#if defined(VELKAR_WINE64) && defined(VELKAR_DOCK_HOST)
    test::WinePrefix wine_;
#endif
};

} // namespace velkar::bench
