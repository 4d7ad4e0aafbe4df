#include "shell/TabControl.h"

#include <QPainter>
#include <QStyleOptionTabWidgetFrame>

namespace velkar {

TabControl::TabControl(QWidget* parent) : QWidget(parent), tabBar_(new QTabBar(this)) {
    tabBar_->setObjectName(QStringLiteral("SSTab1_tabs"));
    tabBar_->setDrawBase(false);
    tabBar_->setExpanding(false);
    setFocusProxy(tabBar_);
    connect(tabBar_, &QTabBar::currentChanged, this, &TabControl::showPage);
}

QWidget* TabControl::addPage(const QString& caption, const QString& pageName) {
    auto* page = new QWidget(this);
    page->setObjectName(pageName);
    page->setGeometry(rect());
    pages_.append(page);
    tabBar_->addTab(caption);
    tabBar_->raise();
    showPage(tabBar_->currentIndex());
    return page;
}

void TabControl::showPage(int index) {
    for (int i = 0; i < pages_.size(); ++i)
        pages_[i]->setVisible(i == index);
}

void TabControl::resizeEvent(QResizeEvent*) {
    for (QWidget* page : pages_)
        page->setGeometry(rect());
    tabBar_->setGeometry(0, 0, width(), tabBar_->sizeHint().height());
}

void TabControl::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    QStyleOptionTabWidgetFrame frame;
    frame.initFrom(this);
    const int tabHeight = tabBar_->sizeHint().height();
    frame.rect = rect().adjusted(0, tabHeight - 1, 0, 0);
    frame.tabBarSize = tabBar_->sizeHint();
    frame.shape = QTabBar::RoundedNorth;
    style()->drawPrimitive(QStyle::PE_FrameTabWidget, &frame, &painter, this);
}

} // namespace velkar
