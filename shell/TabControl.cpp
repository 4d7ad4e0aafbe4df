#include "shell/TabControl.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QPainter>
#include <QPointer>
#include <QStyleOptionTabWidgetFrame>

#include <vector>

namespace velkar {
namespace {

// What a screen reader sees of the row of tabs: a page-tab list whose tabs carry their captions,
// the tab of the page shown being the selected one. Pressing a tab shows its page.
class TabAccessible final : public QAccessibleInterface, public QAccessibleActionInterface {
public:
    TabAccessible(QTabBar* tabs, int index) : tabs_(tabs), index_(index) {}

    bool isValid() const override { return tabs_ && index_ < tabs_->count(); }
    QObject* object() const override { return nullptr; }
    QWindow* window() const override { return parent() ? parent()->window() : nullptr; }
    QAccessibleInterface* parent() const override {
        return QAccessible::queryAccessibleInterface(tabs_.data());
    }
    QAccessibleInterface* child(int) const override { return nullptr; }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }

    QString text(QAccessible::Text which) const override {
        if (!isValid())
            return QString();
        switch (which) {
        case QAccessible::Name:
            return tabs_->tabText(index_);
        case QAccessible::Description:
            return tabs_->tabToolTip(index_);
        default:
            return QString();
        }
    }
    void setText(QAccessible::Text, const QString&) override {}
    QRect rect() const override {
        if (!isValid())
            return QRect();
        const QRect tab = tabs_->tabRect(index_);
        return QRect(tabs_->mapToGlobal(tab.topLeft()), tab.size());
    }
    QAccessible::Role role() const override { return QAccessible::PageTab; }
    QAccessible::State state() const override {
        QAccessible::State state;
        if (!isValid()) {
            state.invalid = true;
            return state;
        }
        const bool current = tabs_->currentIndex() == index_;
        state.selectable = true;
        state.selected = current;
        state.focusable = tabs_->focusPolicy() != Qt::NoFocus;
        state.focused = current && tabs_->hasFocus();
        state.disabled = !tabs_->isTabEnabled(index_) || !tabs_->isEnabled();
        state.invisible = !tabs_->isVisible();
        return state;
    }

    void* interface_cast(QAccessible::InterfaceType type) override {
        return type == QAccessible::ActionInterface ? static_cast<QAccessibleActionInterface*>(this)
                                                    : nullptr;
    }
    QStringList actionNames() const override { return {pressAction()}; }
    void doAction(const QString& action) override {
        if (isValid() && action == pressAction())
            tabs_->setCurrentIndex(index_);
    }
    QStringList keyBindingsForAction(const QString&) const override { return {}; }

private:
    QPointer<QTabBar> tabs_;
    int index_;
};

class TabListAccessible final : public QAccessibleWidget {
public:
    explicit TabListAccessible(QTabBar* tabs) : QAccessibleWidget(tabs, QAccessible::PageTabList) {}
    ~TabListAccessible() override {
        for (QAccessible::Id id : tabIds_)
            if (id)
                QAccessible::deleteAccessibleInterface(id);
    }

    int childCount() const override { return tabs()->count(); }
    QAccessibleInterface* child(int index) const override {
        if (index < 0 || index >= tabs()->count())
            return nullptr;
        if (tabIds_.size() <= static_cast<size_t>(index))
            tabIds_.resize(index + 1, 0);
        QAccessible::Id& id = tabIds_[index];
        if (!id)
            id = QAccessible::registerAccessibleInterface(new TabAccessible(tabs(), index));
        return QAccessible::accessibleInterface(id);
    }
    int indexOfChild(const QAccessibleInterface* child) const override {
        for (int i = 0; i < childCount(); ++i)
            if (this->child(i) == child)
                return i;
        return -1;
    }
    QAccessibleInterface* childAt(int x, int y) const override {
        const int index = tabs()->tabAt(tabs()->mapFromGlobal(QPoint(x, y)));
        return index >= 0 ? child(index) : nullptr;
    }
    QAccessibleInterface* focusChild() const override {
        return tabs()->hasFocus() ? child(tabs()->currentIndex()) : nullptr;
    }

private:
    QTabBar* tabs() const { return static_cast<QTabBar*>(widget()); }

    mutable std::vector<QAccessible::Id> tabIds_;
};

QAccessibleInterface* tabListAccessible(const QString&, QObject* object) {
    auto* tabs = qobject_cast<QTabBar*>(object);
    if (tabs && qobject_cast<TabControl*>(tabs->parent()))
        return new TabListAccessible(tabs);
    return nullptr;
}

// Tells a screen reader that the selected tab changed.
void announceSelection(QTabBar* tabs, int previous, int current) {
    if (!QAccessible::isActive())
        return;
    QAccessibleInterface* list = QAccessible::queryAccessibleInterface(tabs);
    if (!list)
        return;
    QAccessible::State changed;
    changed.selected = true;
    for (int index : {previous, current}) {
        if (QAccessibleInterface* tab = index >= 0 ? list->child(index) : nullptr) {
            QAccessibleStateChangeEvent event(tab, changed);
            QAccessible::updateAccessibility(&event);
        }
    }
}

} // namespace

TabControl::TabControl(QWidget* parent) : QWidget(parent), tabBar_(new QTabBar(this)) {
    tabBar_->setObjectName(QStringLiteral("SSTab1_tabs"));
    tabBar_->setDrawBase(false);
    tabBar_->setExpanding(false);
    setFocusProxy(tabBar_);
    static const bool accessible = [] {
        QAccessible::installFactory(tabListAccessible);
        return true;
    }();
    Q_UNUSED(accessible);
    connect(tabBar_, &QTabBar::currentChanged, this, &TabControl::showPage);
    connect(tabBar_, &QTabBar::currentChanged, this, [this](int current) {
        announceSelection(tabBar_, shownPage_, current);
        shownPage_ = current;
    });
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
