/*
 * Translates paths between the local file system and the host's view of it, in both directions.
 * The work is on the text alone, except that fromHostPath() looks at the prefix's drive links on
 * disk.
 */
#include "devices/controls/DockPaths.h"

#include <QDir>
#include <QFileInfo>

namespace velkar::dock {
namespace {

bool startsWithDrive(const QString& path) {
    // isLetter() alone would also accept letters such as é, which name no drive.
    return path.size() >= 2 && path[1] == u':' && path[0].isLetter() && path[0].unicode() < 128;
}

QString forwardSlashes(QString path) {
    return path.replace(u'\\', u'/');
}

} // namespace

QString toHostPath(const QString& localPath, const PathStyle& style) {
    if (!style.wine)
        return QDir::toNativeSeparators(localPath);
    QString path = localPath;
    path.replace(u'/', u'\\');
    if (localPath.startsWith(u'/'))
        path.prepend(QStringLiteral("Z:"));
    return path;
}

QString fromHostPath(const QString& hostPath, const PathStyle& style) {
    if (!style.wine)
        return QDir::fromNativeSeparators(hostPath);
    if (!startsWithDrive(hostPath))
        return forwardSlashes(hostPath);
    const QChar drive = hostPath[0].toLower();
    QString rest = forwardSlashes(hostPath.mid(2)); // "/x/y/", "" or a drive-relative "x"
    if (!rest.startsWith(u'/'))
        rest.prepend(u'/');
    if (drive == u'z')
        return rest;
    // The drive letter was lowered above because Wine names these links in lower case, as in "c:".
    const QString link = style.winePrefix + QStringLiteral("/dosdevices/") + drive + u':';
    const QFileInfo info(link);
    if (!info.isSymLink() && !info.isDir())
        return forwardSlashes(hostPath);
    QString target = info.canonicalFilePath();
    if (target.isEmpty())
        return forwardSlashes(hostPath);
    // A drive linked to the root has the target "/"; chopping it leaves "", so that "/x" does not
    // become "//x".
    if (target.endsWith(u'/'))
        target.chop(1);
    return target + rest;
}

} // namespace velkar::dock
