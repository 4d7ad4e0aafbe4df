#include "common/ProcessIdentity.h"

#include <QByteArray>
#include <QFile>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <unistd.h>

namespace velkar::process {
namespace {

constexpr qint64 kStartToleranceMs = 2000;

QByteArray readProcFile(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// When the system booted, in seconds since the epoch ("btime" of /proc/stat); 0 when unknown.
qint64 bootTime() {
    const QByteArray stat = readProcFile(QStringLiteral("/proc/stat"));
    const qsizetype at = stat.indexOf("\nbtime ");
    if (at < 0)
        return 0;
    const qsizetype end = stat.indexOf('\n', at + 1);
    return stat.mid(at + 7, end - at - 7).trimmed().toLongLong();
}

// Field 22 of /proc/<pid>/stat, the start in clock ticks after the boot, in milliseconds since
// the epoch; 0 when the process does not exist or the system does not tell. The name in field 2
// may hold blanks and parentheses, so counting starts after its last ")".
qint64 startedMs(qint64 id) {
    const QByteArray stat = readProcFile(QStringLiteral("/proc/%1/stat").arg(id));
    const qsizetype nameEnd = stat.lastIndexOf(')');
    if (nameEnd < 0)
        return 0;
    const QList<QByteArray> fields = stat.mid(nameEnd + 2).split(' ');
    constexpr int kStartField = 22 - 3; // fields counted from the state, field 3
    const long ticksPerSecond = ::sysconf(_SC_CLK_TCK);
    const qint64 boot = bootTime();
    if (fields.size() <= kStartField || ticksPerSecond <= 0 || boot == 0)
        return 0;
    const qint64 ticks = fields[kStartField].toLongLong();
    return boot * 1000 + ticks * 1000 / ticksPerSecond;
}

} // namespace

Identity current() {
    const qint64 id = ::getpid();
    return {id, startedMs(id)};
}

bool running(const Identity& identity) {
    if (identity.id <= 0)
        return false;
    if (::kill(static_cast<pid_t>(identity.id), 0) != 0 && errno == ESRCH)
        return false;
    const qint64 started = startedMs(identity.id);
    if (started == 0 || identity.startedMs == 0)
        return true; // it exists, and nothing tells that it is another one
    return std::abs(started - identity.startedMs) <= kStartToleranceMs;
}

} // namespace velkar::process
