/*
 * Shows one branch of the folder tree: the folders from the root down to the open one, then the
 * folders directly inside it. A double click or Enter goes through openEntry to openFolder, which
 * rebuilds the rows from the disk and emits folderOpened; when it refuses, openEntry emits
 * folderUnreadable instead. Rows carry their path and depth as item data, and the delegate turns
 * the depth into an indent while painting.
 */
#include "shell/FolderList.h"

#include <QDir>
#include <QFileInfo>
#include <QKeyEvent>
#include <QStyle>
#include <QStyledItemDelegate>

namespace velkar {
namespace {

const QString kRoot = QStringLiteral("/");
constexpr int kDepthRole = Qt::UserRole + 1;
constexpr int kIndentPixels = 12;

// Draws each entry, its folder icon included, indented by the folder's depth.
class IndentingDelegate final : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override {
        QStyleOptionViewItem indented(option);
        // Only the left edge moves, so the entry loses width: at depth 2 it starts 24 pixels
        // further in.
        indented.rect.setLeft(option.rect.left() + indentOf(index));
        QStyledItemDelegate::paint(painter, indented, index);
    }
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        // Widened by the same indent that paint uses, or deep entries would be measured too
        // narrow.
        return QStyledItemDelegate::sizeHint(option, index) + QSize(indentOf(index), 0);
    }

private:
    static int indentOf(const QModelIndex& index) {
        return index.data(kDepthRole).toInt() * kIndentPixels;
    }
};

bool canBeRead(const QString& folder) {
    const QFileInfo info(folder);
    return info.isDir() && info.isReadable() && info.isExecutable();
}

QString folderName(const QString& path) {
    // QFileInfo gives an empty file name for "/", so the root is shown as its own path.
    return path == kRoot ? kRoot : QFileInfo(path).fileName();
}

} // namespace

QString folderPathText(const QString& path) {
    return QDir::cleanPath(QDir(path).absolutePath());
}

QStringList foldersAbove(const QString& folder) {
    QStringList above;
    QString path = folderPathText(folder);
    // The loop ends because the path is absolute and each step to the parent leads towards "/";
    // the root itself skips it.
    while (path != kRoot) {
        path = folderPathText(QFileInfo(path).path());
        above.prepend(path);
    }
    return above;
}

FolderList::FolderList(QWidget* parent) : QListWidget(parent) {
    setSelectionMode(QAbstractItemView::SingleSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setItemDelegate(new IndentingDelegate(this));
    connect(this, &QListWidget::itemDoubleClicked, this, &FolderList::openEntry);
}

bool FolderList::openFolder(const QString& path) {
    const QString folder = folderPathText(path);
    // Checked before clear(), so a refusal leaves the rows, the highlight and openFolder_
    // untouched.
    if (!canBeRead(folder))
        return false;
    const QFileInfoList inside = QDir(folder).entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot,
                                                            QDir::Name | QDir::IgnoreCase);

    clear();
    const QStringList above = foldersAbove(folder);
    for (int depth = 0; depth < above.size(); ++depth)
        addEntry(above[depth], depth, true);
    addEntry(folder, above.size(), true);
    for (const QFileInfo& child : inside)
        addEntry(folderPathText(child.filePath()), above.size() + 1, false);

    openFolder_ = folder;
    // The folders above fill the rows before this one: for "/a/b" they are rows 0 and 1, the open
    // folder is row 2 and its subfolders start at row 3.
    setCurrentRow(above.size());
    scrollToItem(currentItem());
    emit folderOpened(folder);
    return true;
}

QString FolderList::highlightedPath() const {
    const QList<QListWidgetItem*> highlighted = selectedItems();
    return highlighted.isEmpty() ? openFolder_ : highlighted.first()->data(kPathRole).toString();
}

QString FolderList::pathAt(int row) const {
    const QListWidgetItem* entry = item(row);
    return entry ? entry->data(kPathRole).toString() : QString();
}

QStringList FolderList::paths() const {
    QStringList all;
    for (int row = 0; row < count(); ++row)
        all.append(pathAt(row));
    return all;
}

int FolderList::rowOf(const QString& path) const {
    // Compares the exact text, so the path must have the form folderPathText gives; -1 when no row
    // holds it.
    return paths().indexOf(path);
}

void FolderList::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        openEntry(currentItem());
        return;
    }
    QListWidget::keyPressEvent(event);
}

void FolderList::openEntry(const QListWidgetItem* item) {
    if (!item)
        return;
    // Copied out before the call, since openFolder clears the list and so deletes the item.
    const QString path = item->data(kPathRole).toString();
    if (!openFolder(path))
        emit folderUnreadable(path);
}

void FolderList::addEntry(const QString& path, int depth, bool opened) {
    // Passing the list as parent appends the entry and makes the list its owner.
    auto* entry = new QListWidgetItem(folderName(path), this);
    entry->setData(kPathRole, path);
    entry->setData(kDepthRole, depth);
    entry->setIcon(folderIcon(opened));
}

// The style's folder pictures are looked up once: each look-up reads the picture afresh.
const QIcon& FolderList::folderIcon(bool opened) {
    QIcon& icon = opened ? openIcon_ : closedIcon_;
    if (icon.isNull())
        icon = style()->standardIcon(opened ? QStyle::SP_DirOpenIcon : QStyle::SP_DirClosedIcon);
    return icon;
}

} // namespace velkar
