#pragma once

#include "common/Clock.h"
#include "common/EventPump.h"
#include "common/Scheduler.h"
#include "core/SettingsStore.h"
#include "devices/controls/ControlsDock.h"
#include "devices/virtual/VirtualDock.h"
#include "shell/QtDialogs.h"
#include "shell/frmDataInn.h"

#include <memory>

namespace velkar {

// The running program: the real services (real time, Qt dialogs, the INI settings store and the
// pen in its dock) and the main window with every event connected to its handler. Needs the
// QApplication to exist.
class Program {
public:
    // `virtualPenOption`: the user asked for the virtual pen on the command line.
    explicit Program(bool virtualPenOption = false);

    frmDataInn& window() { return window_; }
    // The load step, which shows the window.
    void load();

private:
    PenLink& penLink();
    PenLoader& penLoader();

    RealClock clock_;
    QtEventPump pump_;
    QtScheduler scheduler_;
    QtDialogs dialogs_;
    UserSettingsStore settings_;
    // The pen in its dock: the maker's controls, or the virtual pen when asked for (see
    // virtualPenChosen). Exactly one of the two exists.
    std::unique_ptr<VirtualDock> virtualDock_;
    std::unique_ptr<ControlsDock> controlsDock_;
    Services services_;
    frmDataInn window_;
};

} // namespace velkar
