#include "common/FolderPath.h"

#include <QDir>
#include <QFileInfo>

namespace velkar {

QString withTrailingSeparator(const QString& folder) {
#ifdef Q_OS_WIN
    // Either separator ends a folder; one is added in the style the path is written in.
    if (folder.endsWith(u'/') || folder.endsWith(u'\\'))
        return folder;
    return folder + (folder.contains(u'/') && !folder.contains(u'\\') ? u'/' : kSeparator);
#else
    return folder.endsWith(kSeparator) ? folder : folder + kSeparator;
#endif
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
#ifndef Q_OS_WIN // there every name matches without regard to case: the entries tell the real one
    const QFileInfo exact(QDir(dirPath), name);
    if (exact.isFile())
        return exact.filePath();
#endif
    const QDir dir(dirPath);
    const QStringList entries =
        dir.entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name | QDir::IgnoreCase);
#ifdef Q_OS_WIN
    if (entries.contains(name, Qt::CaseSensitive))
        return dir.filePath(name);
#endif
    for (const QString& entry : entries) {
        if (entry.compare(name, Qt::CaseInsensitive) == 0)
            return dir.filePath(entry);
    }
    return {};
}

} // namespace velkar
