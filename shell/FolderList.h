#pragma once

#include <QIcon>
#include <QListWidget>
#include <QString>
#include <QStringList>

namespace velkar {

// A folder path in the form the program shows and stores: absolute, cleaned, without a trailing
// separator except at the root "/".
QString folderPathText(const QString& path);

// The folders above `folder`, from the root down: "/a/b" gives "/" and "/a"; "/" gives none.
QStringList foldersAbove(const QString& folder);

// The folder list: its open folder together with the folders above it and the folders directly
// inside it, each entry standing for a full folder path (kept in the entry's data; the entry
// shows the folder's name, indented by its depth). A single click highlights an entry, a double
// click (or Enter) opens it. When no other entry is highlighted, the open folder is.
class FolderList final : public QListWidget {
    Q_OBJECT
public:
    static constexpr int kPathRole = Qt::UserRole;

    explicit FolderList(QWidget* parent = nullptr);

    // Opens the folder and highlights it. A folder that cannot be read leaves the list as it was
    // and gives false.
    bool openFolder(const QString& path);

    // The open folder; empty while none could be opened.
    QString openFolderPath() const { return openFolder_; }

    // The full path of the highlighted entry: the open folder when no other entry is highlighted.
    QString highlightedPath() const;

    QString pathAt(int row) const;
    QStringList paths() const;
    int rowOf(const QString& path) const;

signals:
    void folderOpened(const QString& path);
    // The user asked to open a folder that cannot be read; the list stays as it was.
    void folderUnreadable(const QString& path);

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    void openEntry(const QListWidgetItem* item);
    void addEntry(const QString& path, int depth, bool opened);
    const QIcon& folderIcon(bool opened);

    QString openFolder_;
    QIcon openIcon_;
    QIcon closedIcon_;
};

} // namespace velkar
