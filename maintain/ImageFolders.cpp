#include "maintain/ImageFolders.h"

#include "common/FolderPath.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>

namespace velkar {
namespace {

const QString kProgramSubfolder = QStringLiteral("velkar");
const QString kImagesSubfolder = QStringLiteral("velkar/images");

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

} // namespace

QStringList imageFolders(const Services& services) {
    if (!services.executableFolder.isEmpty())
        return {withTrailingSeparator(services.executableFolder)};
    QStringList folders;
    for (const QString& base :
         QStandardPaths::standardLocations(QStandardPaths::GenericDataLocation))
        folders << withTrailingSeparator(withTrailingSeparator(base) + kImagesSubfolder);
    folders.removeDuplicates();
    return folders;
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
    const QString runtime =
        privateFolderIn(QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation));
    if (!runtime.isEmpty())
        return runtime;
    return privateFolderIn(QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation));
}

} // namespace velkar
