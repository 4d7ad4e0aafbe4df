#include "common/FetchLock.h"

#include "common/Dialogs.h"

#include <QDir>

namespace velkar {

QString dataFolderLockPath(const QString& folder) {
    return folder + QStringLiteral(".velkar-henting.lock");
}

QString portLockPath(qint16 port) {
    QString folder = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (folder.isEmpty() || !QDir(folder).exists())
        folder = QDir::tempPath();
    return QDir(folder).filePath(QStringLiteral("velkar-port-%1.lock").arg(port));
}

QString portBusyText(qint16 port) {
    return QStringLiteral("En annen henting pågår på port %1.").arg(port);
}

bool lockPort(FetchLock& lock, qint16 port, Dialogs& dialogs) {
    if (lock.acquire(portLockPath(port)) != FetchLock::Outcome::HeldElsewhere)
        return true;
    dialogs.message(portBusyText(port));
    return false;
}

} // namespace velkar
