#include "maintain/ImageFolders.h"

#include "common/FolderPath.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QStandardPaths>

namespace velkar {
namespace {

const QString kProgramSubfolder = QStringLiteral("velkar");
const QString kImagesSubfolder = QStringLiteral("velkar/images");

#ifdef Q_OS_WIN
// %LOCALAPPDATA%, ending in the separator.
QString userDataFolder() {
    return withTrailingSeparator(
        QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation));
}
#else
// A private folder: made with the owner's rights only, so no other user can put a file of their
// own in the stamped copy's place.
QString privateFolderIn(const QString& base) {
    if (base.isEmpty())
        return {};
    const QString folder = withTrailingSeparator(base) + kProgramSubfolder;
    if (!QDir(folder).exists() && QDir().mkpath(folder))
        QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    return withTrailingSeparator(folder);
}
#endif

} // namespace

QStringList imageFolders(const Services& services) {
    if (!services.executableFolder.isEmpty())
        return {withTrailingSeparator(services.executableFolder)};
#ifdef Q_OS_WIN
    // The program's own folder (where an office's installer puts the images), then the user's.
    return {folderAsWritten(QCoreApplication::applicationDirPath()),
            folderAsWritten(userDataFolder() + kImagesSubfolder)};
#else
    QStringList folders;
    for (const QString& base :
         QStandardPaths::standardLocations(QStandardPaths::GenericDataLocation))
        folders << withTrailingSeparator(withTrailingSeparator(base) + kImagesSubfolder);
    folders.removeDuplicates();
    return folders;
#endif
}

QString findImage(const Services& services, const QString& imageName) {
    for (const QString& folder : imageFolders(services)) {
        if (const QString found = findFileCaseBlind(folder, imageName); !found.isEmpty())
            return found;
    }
    return {};
}

QString stampFolder(const Services& services) {
    if (!services.executableFolder.isEmpty())
        return withTrailingSeparator(services.executableFolder);
#ifdef Q_OS_WIN
    // Under the user's own profile (%LOCALAPPDATA%), which no other user may write in; never
    // the program's folder, which users cannot write in.
    QDir().mkpath(userDataFolder() + kProgramSubfolder);
    return folderAsWritten(userDataFolder() + kProgramSubfolder);
#else
    const QString runtime =
        privateFolderIn(QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation));
    if (!runtime.isEmpty())
        return runtime;
    return privateFolderIn(QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation));
#endif
}

} // namespace velkar
