#include "app/Program.h"

#include "app/DockStatus.h"

#include "shell/Handlers.h"
#include "shell/PortAndFolder.h"
#include "shell/Startup.h"

#include <QEvent>

namespace velkar {
namespace {

// While the virtual pen stands in for the dock, the window says so: in its caption, and in the
// status text whenever that is empty and the window idle (a fetch empties it at its end).
class VirtualPenMarking final : public QObject {
public:
    explicit VirtualPenMarking(frmDataInn& window)
        : QObject(&window), window_(window), status_(window.Label9) {
        window.setWindowTitle(window.windowTitle() + QStringLiteral(" – virtuell penn"));
        window.Label9->installEventFilter(this);
        markIfIdle();
    }

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint)
            markIfIdle();
        return false;
    }

private:
    void markIfIdle() {
        if (window_.isEnabled() && status_->text().isEmpty())
            status_->setText(QStringLiteral("Virtuell penn"));
    }
    // A plain widget and the label itself: the label may paint while the window goes.
    QWidget& window_;
    QLabel* status_;
};

} // namespace

Program::Program(bool virtualPenOption)
    : pump_(clock_), dock_(virtualPenOption, scheduler_, clock_, dialogs_, settings_),
      services_{clock_,       pump_,
                dialogs_,     settings_,
                dock_.link(), dock_.loader(),
                QString(),    dock_.controls() ? &dock_.controls()->ports : nullptr},
      window_(services_) {
    if (ControlsDock* controls = dock_.controls()) {
        // A fault is told once per operation.
        controls->host.setOperationFlag(&services_.longOperationRunning);
        showDockStatusIn(window_, controls->host);
    }
    connectPortAndFolder(window_);
    connectDataFetch(window_);
    connectMaintenance(window_);
}

void Program::load() {
    // The dialogs are modal to the window only once it is on the screen. The start-up message
    // comes before that, and a window that a dialog is modal to gets its system window at once:
    // the window manager would then place it by its client area rather than by its frame.
    Form_Load(window_);
    dialogs_.setParentWindow(&window_);
    if (!dock_.controls())
        new VirtualPenMarking(window_);
}

} // namespace velkar
