#pragma once

#include "common/Clock.h"
#include "common/Dialogs.h"
#include "common/EventPump.h"
#include "common/Scheduler.h"
#include "devices/VirtualDock.h"
#include "shell/SettingsStore.h"
#include "shell/frmDataInn.h"

namespace velkar {

// The running program: the real services (real time, Qt dialogs, the INI settings store and the
// pen in its dock) and the main window with every event connected to its handler. Needs the
// QApplication to exist.
class Program {
public:
    Program();

    frmDataInn& window() { return window_; }
    // The load step, which shows the window.
    void load();

private:
    RealClock clock_;
    QtEventPump pump_;
    QtScheduler scheduler_;
    QtDialogs dialogs_;
    IniSettingsStore settings_;
    VirtualDock dock_;
    Services services_;
    frmDataInn window_;
};

} // namespace velkar
