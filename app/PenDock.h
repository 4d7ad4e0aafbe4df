#pragma once

#include "common/Clock.h"
#include "common/Dialogs.h"
#include "common/Scheduler.h"
#include "core/SettingsStore.h"
#include "devices/controls/ControlsDock.h"
#include "devices/virtual/VirtualDock.h"

#include <memory>

namespace velkar {

// The pen in its dock as the program reaches it, in the window and on the command line alike:
// the maker's controls through the dock host, or the virtual pen when the user asked for it
// (--virtual-pen, VELKAR_DOCK=virtual, or [Dokk] Type=virtuell). Exactly one of the two exists.
class PenDock {
public:
    PenDock(bool virtualPenOption, Scheduler& scheduler, const Clock& clock, Dialogs& dialogs,
            UserSettingsStore& settings);

    PenLink& link();
    PenLoader& loader();
    // The maker's controls, or none for the virtual pen.
    ControlsDock* controls() { return controlsDock_.get(); }

private:
    std::unique_ptr<VirtualDock> virtualDock_;
    std::unique_ptr<ControlsDock> controlsDock_;
};

} // namespace velkar
