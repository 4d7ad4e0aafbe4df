#pragma once

#include <QTabBar>
#include <QWidget>

namespace velkar {

// A tab control whose pages cover the whole control, the row of tabs included, so that the
// controls on a page are placed relative to the control's top-left corner. The row of tabs
// lies above the pages.
class TabControl final : public QWidget {
    Q_OBJECT
public:
    explicit TabControl(QWidget* parent = nullptr);

    QWidget* addPage(const QString& caption, const QString& pageName);
    QWidget* page(int index) const { return pages_.at(index); }
    int count() const { return static_cast<int>(pages_.size()); }
    QString tabText(int index) const { return tabBar_->tabText(index); }
    int currentIndex() const { return tabBar_->currentIndex(); }
    void setCurrentIndex(int index) { tabBar_->setCurrentIndex(index); }
    QTabBar* tabBar() const { return tabBar_; }

protected:
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void showPage(int index);

    QTabBar* tabBar_;
    QList<QWidget*> pages_;
    int shownPage_ = -1;
};

} // namespace velkar
