#include "app/Program.h"

#include "app/DockStatus.h"

#include "shell/Handlers.h"
#include "shell/PortAndFolder.h"
#include "shell/Startup.h"

#include <QDir>
#include <QEvent>

namespace velkar {
namespace {

bool virtualPenAskedFor(bool optionGiven, SettingsStore& settings) {
    return virtualPenChosen(optionGiven, qEnvironmentVariable("VELKAR_DOCK"),
                            settings.LeseInnstilling(kApplicationTitle, QStringLiteral("Dokk"),
                                                     QStringLiteral("Type"), QString()));
}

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

// The maker's controls with what the user has stored for them: a licence key per control,
// [Dokk] Lisens.<ProgID>.
std::unique_ptr<ControlsDock> makeControlsDock(Dialogs& dialogs, UserSettingsStore& settings) {
    dock::DockOptions options = dock::DockOptions::fromEnvironment();
    options.licenceKey = [&settings](const QString& progId) {
        return settings
            .LeseInnstilling(kApplicationTitle, QStringLiteral("Dokk"),
                             QStringLiteral("Lisens.") + progId, QString())
            .trimmed();
    };
    options.licenceKeyPlace = QDir::toNativeSeparators(settings.place(kApplicationTitle));
    return std::make_unique<ControlsDock>(dialogs, std::move(options));
}

} // namespace

Program::Program(bool virtualPenOption)
    : pump_(clock_), virtualDock_(virtualPenAskedFor(virtualPenOption, settings_)
                                      ? std::make_unique<VirtualDock>(scheduler_, clock_)
                                      : nullptr),
      controlsDock_(virtualDock_ ? nullptr : makeControlsDock(dialogs_, settings_)),
      services_{clock_,    pump_,       dialogs_,  settings_,
                penLink(), penLoader(), QString(), controlsDock_ ? &controlsDock_->ports : nullptr},
      window_(services_) {
    if (controlsDock_) {
        controlsDock_->host.setWindow(&window_); // a fault is told once per operation
        showDockStatusIn(window_, controlsDock_->host);
    }
    connectPortAndFolder(window_);
    connectDataFetch(window_);
    connectMaintenance(window_);
}

PenLink& Program::penLink() {
    if (virtualDock_)
        return virtualDock_->link;
    return controlsDock_->link;
}

PenLoader& Program::penLoader() {
    if (virtualDock_)
        return virtualDock_->loader;
    return controlsDock_->loader;
}

void Program::load() {
    // The dialogs are modal to the window only once it is on the screen. The start-up message
    // comes before that, and a window that a dialog is modal to gets its system window at once:
    // the window manager would then place it by its client area rather than by its frame.
    Form_Load(window_);
    dialogs_.setParentWindow(&window_);
    if (virtualDock_)
        new VirtualPenMarking(window_);
}

} // namespace velkar
