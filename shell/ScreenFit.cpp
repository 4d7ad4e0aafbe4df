#include "shell/ScreenFit.h"

#include "shell/frmDataInn.h"

#include <QEvent>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

namespace velkar {
namespace {

QScrollArea* clientScroller(const frmDataInn& window) {
    return window.findChild<QScrollArea*>(QString(), Qt::FindDirectChildrenOnly);
}

// Fits the window to the available area of its screen: the client area's size where it fits,
// else as much as the area holds, with room for the scroll bars that the client area then needs.
void fitToScreen(frmDataInn& window) {
    QScrollArea* scroller = clientScroller(window);
    const QSize client = scroller->widget()->size();
    const QScreen* screen = window.screen();
    QSize room = screen ? screen->availableGeometry().size() : client;
    if (window.isVisible())
        room -= window.frameGeometry().size() - window.geometry().size();
    const int barWidth = scroller->verticalScrollBar()->sizeHint().width();
    const int barHeight = scroller->horizontalScrollBar()->sizeHint().height();
    const bool tooWide = client.width() > room.width();
    const bool down =
        client.height() > room.height() || (tooWide && client.height() + barHeight > room.height());
    const bool across = tooWide || (down && client.width() + barWidth > room.width());
    QSize size(client.width() + (down ? barWidth : 0), client.height() + (across ? barHeight : 0));
    constexpr QSize kSmallest(160, 160);
    size = size.boundedTo(room).expandedTo(kSmallest);
    if (size != window.size() || window.minimumSize() != window.maximumSize())
        window.setFixedSize(size);
}

// Fits the window again when it is shown and when it moves to another screen. The frame is
// counted when it is known, which is not yet at the first showing under X11: refitting when the
// window manager has framed the window would resize the window while it places it.
class ScreenFit final : public QObject {
public:
    explicit ScreenFit(frmDataInn& window) : QObject(&window), window_(window) {
        window.installEventFilter(this);
        fitToScreen(window);
    }

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        switch (event->type()) {
        case QEvent::Show:
        case QEvent::ScreenChangeInternal:
            fitToScreen(window_);
            break;
        default:
            break;
        }
        return false;
    }

private:
    frmDataInn& window_;
};

} // namespace

// The client area lies in a scroll area. On a screen whose available area holds the window,
// the window is exactly the client area's size and nothing scrolls. On a smaller one the
// window is limited to the available area (its frame aside) and the client area scrolls, so
// that every control can still be reached; moving the focus with Tab scrolls the focused
// control into view. Gives the client area.
QWidget* scrollingClientArea(frmDataInn& window, QSize size) {
    auto* scroller = new QScrollArea(&window);
    scroller->setFrameShape(QFrame::NoFrame);
    scroller->setFocusPolicy(Qt::NoFocus);
    // At the client area's size from the start: the scroll bars show and hide a moment after
    // their ranges change, and on a screen that holds the window they must never show.
    scroller->resize(size);
    auto* client = new QWidget;
    client->setFixedSize(size);
    scroller->setWidget(client);
    auto* layout = new QVBoxLayout(&window);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(scroller);
    return client;
}

void keepFittedToScreen(frmDataInn& window) {
    new ScreenFit(window);
}

} // namespace velkar
