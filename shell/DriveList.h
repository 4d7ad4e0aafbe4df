#pragma once

#include <QByteArray>
#include <QComboBox>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

namespace velkar {

// A mounted volume as the system reports it.
struct MountedVolume {
    QString rootPath;          // where it is mounted, e.g. "/" or "/media/usb"
    QByteArray fileSystemType; // e.g. "ext4", "vfat", "proc"
    QString name = {};         // its label, if any
    bool isFolder = true;      // false for a single file mounted in place (containers do that)
};

// True for a volume that a user can keep files on: "/" and the real file systems, removable
// media included. The kernel's pseudo file systems, memory file systems, read-only package
// images and the mounts inside the system folders (/proc, /sys, /dev, /run) are left out.
bool isChoosableVolume(const MountedVolume& volume);

// The choosable volumes among `volumes`, "/" always first (it always exists), the rest by path.
QList<MountedVolume> choosableVolumes(const QList<MountedVolume>& volumes);

// The root among `roots` that holds `folder`: the longest root that is the folder itself or one
// of the folders above it. "/" holds every folder.
QString volumeHolding(const QString& folder, const QStringList& roots);

// The drive list: the volumes a user can choose. It remembers, for each volume, the folder last
// open on it, which is where the folder list goes when the user picks that volume again.
class DriveList final : public QComboBox {
    Q_OBJECT
public:
    static constexpr int kRootRole = Qt::UserRole;

    explicit DriveList(QWidget* parent = nullptr);

    // Lists the volumes mounted now; the chosen volume stays chosen while it is still mounted.
    // Emits no change of the chosen drive.
    void refreshVolumes();

    QString currentRoot() const;
    QStringList roots() const;

    // Chooses the volume that holds `folder` and remembers the folder as that volume's current
    // folder. Emits no change of the chosen drive: it follows the folder list, not the user.
    void followFolder(const QString& folder);

    // The folder last open on the volume, or its root when none was.
    QString currentFolderOf(const QString& root) const;

protected:
    // A medium inserted since the last look shows up when the user opens the list.
    void showPopup() override;

private:
    void chooseRoot(const QString& root);

    QHash<QString, QString> currentFolders_;
};

} // namespace velkar
