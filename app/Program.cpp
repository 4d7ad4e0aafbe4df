#include "app/Program.h"

#include "collect/DataFetch.h"
#include "maintain/Maintenance.h"
#include "shell/PortAndFolder.h"
#include "shell/Startup.h"

namespace velkar {
namespace {

bool controlsChosen(SettingsStore& settings) {
    return controlsDockChosen(qEnvironmentVariable("VELKAR_DOCK"),
                              settings.LeseInnstilling(kApplicationTitle, QStringLiteral("Dokk"),
                                                       QStringLiteral("Type"), QString()));
}

} // namespace

Program::Program()
    : pump_(clock_),
      virtualDock_(controlsChosen(settings_) ? nullptr
                                             : std::make_unique<VirtualDock>(scheduler_, clock_)),
      controlsDock_(virtualDock_ ? nullptr : std::make_unique<ControlsDock>(dialogs_)),
      services_{clock_, pump_, dialogs_, settings_, penLink(), penLoader()}, window_(services_) {
    if (controlsDock_)
        controlsDock_->host.setWindow(&window_); // a fault is told once per operation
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
}

} // namespace velkar
