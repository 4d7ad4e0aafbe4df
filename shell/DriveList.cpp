/*
 * Turns the system's mounted volumes into a sorted drop-down of those a user can choose, and keeps
 * the last folder open on each. Every row carries its root path under kRootRole, and rows are
 * found by that path, never by the displayed text. The free functions filter and match plain
 * values; the widget feeds them the live volumes and rebuilds its rows each time the popup opens.
 * Rebuilding and following a folder both run with signals blocked.
 */
#include "shell/DriveList.h"

#include <QDir>
#include <QFileInfo>
#include <QSignalBlocker>
#include <QStorageInfo>

#include <algorithm>

namespace velkar {
namespace {

const QString kRoot = QStringLiteral("/");

// File systems that hold no user files: kernel interfaces, memory-only stores, container layers
// and read-only package images.
bool isPseudoFileSystem(const QByteArray& type) {
    static const QList<QByteArray> pseudo{
        "proc",       "sysfs",   "devtmpfs",    "devpts",          "tmpfs",
        "ramfs",      "cgroup",  "cgroup2",     "securityfs",      "pstore",
        "debugfs",    "tracefs", "configfs",    "fusectl",         "mqueue",
        "hugetlbfs",  "bpf",     "binfmt_misc", "autofs",          "efivarfs",
        "rpc_pipefs", "nfsd",    "nsfs",        "selinuxfs",       "squashfs",
        "overlay",    "devfs",   "fuse.portal", "fuse.gvfsd-fuse", "fuse.snapfuse",
        "fuse.lxcfs"};
    return pseudo.contains(type);
}

// The added slash keeps the match to whole folder names: "/dev/shm" is under "/dev", "/devices" is
// not.
bool isUnder(const QString& path, const QString& folder) {
    return path == folder || path.startsWith(folder + u'/');
}

// Mounts inside the system's own folders; removable media that the desktop mounts under
// /run/media stay choosable.
bool isInSystemFolder(const QString& root) {
    // Must come before the loop, where "/run" would also match "/run/media/usb".
    if (isUnder(root, QStringLiteral("/run/media")))
        return false;
    for (const char* folder : {"/proc", "/sys", "/dev", "/run"}) {
        if (isUnder(root, QString::fromLatin1(folder)))
            return true;
    }
    return false;
}

QList<MountedVolume> mountedVolumesNow() {
    QList<MountedVolume> volumes;
    for (const QStorageInfo& storage : QStorageInfo::mountedVolumes())
        volumes.append({storage.rootPath(), storage.fileSystemType(), storage.name(),
                        QFileInfo(storage.rootPath()).isDir()});
    return volumes;
}

QString displayText(const MountedVolume& volume) {
    return volume.name.isEmpty() ? volume.rootPath
                                 : QStringLiteral("%1 [%2]").arg(volume.rootPath, volume.name);
}

} // namespace

bool isChoosableVolume(const MountedVolume& volume) {
    // Accepted before the type is tested, so "/" stays choosable even on an "overlay" file system.
    if (volume.rootPath == kRoot)
        return true;
    return volume.isFolder && volume.rootPath.startsWith(u'/') &&
           !isPseudoFileSystem(volume.fileSystemType) && !isInSystemFolder(volume.rootPath);
}

QList<MountedVolume> choosableVolumes(const QList<MountedVolume>& volumes) {
    // Stands in for "/" until a reported one replaces it, so the list is never empty.
    QList<MountedVolume> chosen{{kRoot, {}, {}, true}};
    for (const MountedVolume& volume : volumes) {
        if (volume.rootPath == kRoot)
            chosen.first() = volume;
        else if (isChoosableVolume(volume) &&
                 std::none_of(chosen.begin(), chosen.end(), [&](const MountedVolume& seen) {
                     // Of several mounts on one path, the first choosable one is kept.
                     return seen.rootPath == volume.rootPath;
                 }))
            chosen.append(volume);
    }
    // Sorting starts at the second entry, which keeps "/" first.
    std::sort(chosen.begin() + 1, chosen.end(), [](const MountedVolume& a, const MountedVolume& b) {
        return a.rootPath < b.rootPath;
    });
    return chosen;
}

QString volumeHolding(const QString& folder, const QStringList& roots) {
    QString holder = kRoot;
    for (const QString& root : roots) {
        // "/" is the starting answer and skips isUnder, which would look for "//". With
        // "/media/usb" and "/media/usb/sub", the folder "/media/usb/sub/x" goes to the longer
        // root.
        if (root != kRoot && isUnder(folder, root) && root.size() > holder.size())
            holder = root;
    }
    return holder;
}

DriveList::DriveList(QWidget* parent) : QComboBox(parent) {}

void DriveList::refreshVolumes() {
    const QSignalBlocker quiet(this);
    // Read before clear(), which drops the selection.
    const QString chosen = currentRoot();
    clear();
    for (const MountedVolume& volume : choosableVolumes(mountedVolumesNow()))
        addItem(displayText(volume), volume.rootPath);
    // If "/media/usb" is gone, the volume that now holds that path is chosen, here "/".
    chooseRoot(chosen.isEmpty() ? kRoot : volumeHolding(chosen, roots()));
}

QString DriveList::currentRoot() const {
    return currentData(kRootRole).toString();
}

QStringList DriveList::roots() const {
    QStringList all;
    for (int row = 0; row < count(); ++row)
        all.append(itemData(row, kRootRole).toString());
    return all;
}

void DriveList::followFolder(const QString& folder) {
    const QString root = volumeHolding(folder, roots());
    currentFolders_.insert(root, folder);
    const QSignalBlocker quiet(this);
    chooseRoot(root);
}

QString DriveList::currentFolderOf(const QString& root) const {
    return currentFolders_.value(root, root);
}

void DriveList::showPopup() {
    refreshVolumes();
    QComboBox::showPopup();
}

void DriveList::chooseRoot(const QString& root) {
    const int row = findData(root, kRootRole);
    // An unknown root gives -1, which would deselect everything; the current choice stays instead.
    if (row >= 0)
        setCurrentIndex(row);
}

} // namespace velkar
