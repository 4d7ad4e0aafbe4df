#include "shell/KeysAndTooltips.h"

#include "shell/frmDataInn.h"

#include <QKeyEvent>

namespace velkar {
namespace {

// Keys that a user coming from Windows expects. Return and Enter press the focused button, as
// Space does; Return, Enter and F2 on the port box open the port dialog, as its double click
// does. The port box shows a thicker border while it has the focus.
class WindowKeys final : public QObject {
public:
    explicit WindowKeys(frmDataInn& window)
        : QObject(&window), window_(window), portBox_(window.Label7) {
        for (QPushButton* button : window.findChildren<QPushButton*>())
            button->installEventFilter(this);
        window.Label7->setFocusPolicy(Qt::StrongFocus);
        window.Label7->installEventFilter(this);
    }

protected:
    // The window may be half destroyed when its controls get their last events: only the
    // controls themselves are looked at then, never the window's members.
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == portBox_)
            return portBoxEvent(event);
        if (event->type() != QEvent::KeyPress || !isReturn(static_cast<QKeyEvent*>(event)))
            return false;
        auto* button = qobject_cast<QPushButton*>(watched);
        if (!button)
            return false;
        if (!static_cast<QKeyEvent*>(event)->isAutoRepeat())
            button->click();
        return true;
    }

private:
    static bool isReturn(const QKeyEvent* key) {
        return (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) &&
               (key->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
    }

    bool portBoxEvent(QEvent* event) {
        switch (event->type()) {
        case QEvent::FocusIn:
        case QEvent::FocusOut:
            portBox_->setLineWidth(event->type() == QEvent::FocusIn ? 2 : 1);
            return false;
        case QEvent::KeyPress: {
            const auto* key = static_cast<QKeyEvent*>(event);
            if (!isReturn(key) && !(key->key() == Qt::Key_F2 && key->modifiers() == Qt::NoModifier))
                return false;
            if (!key->isAutoRepeat())
                emit window_.Label7_DblClick();
            return true;
        }
        default:
            return false;
        }
    }

    frmDataInn& window_;
    QLabel* portBox_;
};

// The data folder box Label12 shows the whole path as its tooltip; the box itself may be too
// narrow for it. The tooltip is brought up to date before it is shown and whenever the box is
// painted, which follows every change of its text.
class FolderTooltip final : public QObject {
public:
    explicit FolderTooltip(QLabel* box) : QObject(box), box_(box) { box->installEventFilter(this); }

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if ((event->type() == QEvent::ToolTip || event->type() == QEvent::Paint) &&
            box_->toolTip() != box_->text())
            box_->setToolTip(box_->text());
        return false;
    }

private:
    QLabel* box_;
};

} // namespace

void installWindowKeys(frmDataInn& window) {
    new WindowKeys(window);
}

void showFolderAsTooltip(QLabel* box) {
    new FolderTooltip(box);
}

bool frmDataInn::eventFilter(QObject* watched, QEvent* event) {
    if (watched == Label7 && event->type() == QEvent::MouseButtonDblClick)
        emit Label7_DblClick();
    return QWidget::eventFilter(watched, event);
}

} // namespace velkar
