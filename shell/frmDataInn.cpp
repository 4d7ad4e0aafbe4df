#include "shell/frmDataInn.h"

#include "shell/Accessibility.h"
#include "shell/KeysAndTooltips.h"
#include "shell/ScreenFit.h"
#include "shell/WindowPlacement.h"

#include <QCloseEvent>

#include <cstdio>
#include <cstdlib>

namespace velkar {

frmDataInn::frmDataInn(Services& services, QWidget* parent)
    : QWidget(parent,
              Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint),
      NetoCtl1(services.penLink), LoadDll1(services.penLoader), services_(services) {
    setObjectName(QStringLiteral("frmDataInn"));
    setWindowTitle(kLayoutCaption);
    setAttribute(Qt::WA_QuitOnClose, true);
    buildControls();
    setAccessibleNames(*this);
    installWindowKeys(*this);
    showFolderAsTooltip(Label12);
    keepFittedToScreen(*this);
}

QString frmDataInn::oplTag() const {
    return OPL->property("Tag").toString();
}

void frmDataInn::setOplTag(const QString& port) {
    OPL->setProperty("Tag", port);
}

void frmDataInn::setOplBackColor(const QColor& colour) {
    QPalette palette = OPL->palette();
    palette.setColor(QPalette::Button, colour);
    OPL->setPalette(palette);
}

QColor frmDataInn::oplBackColor() const {
    return OPL->palette().color(QPalette::Button);
}

void frmDataInn::setBusyPointer(bool busy) {
    if (busy)
        setCursor(Qt::WaitCursor);
    else
        unsetCursor();
}

bool frmDataInn::isBusyPointer() const {
    return testAttribute(Qt::WA_SetCursor) && cursor().shape() == Qt::WaitCursor;
}

void frmDataInn::repaintNow(QWidget* control) {
    control->repaint();
}

// The unload step: the window's place is saved; closing is never refused.
//
// A fetch, a transfer or a type detection waits in a loop of its own inside its click handler,
// and the window can be closed from that loop. Going back into the handler would run the rest
// of the operation with the window gone: seconds more of waiting, then its messages and its
// file steps. So the process ends here, once the place is saved. Nothing is left half written:
// every file of the program and of the pen is written whole through a temporary file, and none
// is being written while a loop waits for events. The state is the one a power cut at this
// moment leaves, which the next start handles (a received file that did not get its name is
// saved as a leftover by the next fetch).
void frmDataInn::closeEvent(QCloseEvent* event) {
    LagreVindu(*this, services_.settings);
    event->accept();
    emit unloaded();
    if (services_.longOperationRunning) {
        std::fflush(nullptr);
        std::_Exit(0);
    }
}

// The window cannot be minimised: it has no task-bar entry to bring it back from. A window
// manager may still offer to minimise it, so it comes back at once.
void frmDataInn::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() != QEvent::WindowStateChange || !isMinimized())
        return;
    // Queued: the window manager is still busy minimising it while this event is delivered.
    QMetaObject::invokeMethod(
        this,
        [this] {
            if (isMinimized())
                setWindowState((windowState() & ~Qt::WindowMinimized) | Qt::WindowActive);
        },
        Qt::QueuedConnection);
}

} // namespace velkar
