#include "common/FolderPath.h"

#include <QDir>
#include <QFileInfo>

namespace velkar {

QString withTrailingSeparator(const QString& folder) {
#ifdef Q_OS_WIN
    if (folder.endsWith(u'/'))
        return folder;
#endif
    return folder.endsWith(kSeparator) ? folder : folder + kSeparator;
}

QString folderAsWritten(const QString& folder) {
#ifdef Q_OS_WIN
    return folder.isEmpty() ? folder : withTrailingSeparator(QDir::toNativeSeparators(folder));
#else
    return folder;
#endif
}

QString findFileCaseBlind(const QString& folder, const QString& name) {
    const QString dirPath = folder.isEmpty() ? QStringLiteral(".") : folder;
    const QFileInfo exact(QDir(dirPath), name);
    if (exact.isFile())
        return exact.filePath();
    const QDir dir(dirPath);
    const QStringList entries =
        dir.entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name | QDir::IgnoreCase);
    for (const QString& entry : entries) {
        if (entry.compare(name, Qt::CaseInsensitive) == 0)
            return dir.filePath(entry);
    }
    return {};
}

} // namespace velkar
