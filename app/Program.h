#pragma once

#include "app/PenDock.h"
#include "common/Clock.h"
#include "common/EventPump.h"
#include "common/Scheduler.h"
#include "core/SettingsStore.h"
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
    RealClock clock_;
    QtEventPump pump_;
    QtScheduler scheduler_;
    QtDialogs dialogs_;
    UserSettingsStore settings_;
    PenDock dock_;
    Services services_;
    frmDataInn window_;
};

} // namespace velkar
