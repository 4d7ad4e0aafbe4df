#pragma once

#include "common/Clock.h"
#include "common/Dialogs.h"
#include "common/EventPump.h"
#include "common/OperationFlag.h"
#include "common/StableStorage.h"
#include "core/SettingsStore.h"
#include "devices/PenLink.h"
#include "devices/PenLoader.h"
#include "devices/PortSetup.h"

#include <QString>

namespace velkar {

// Everything the procedures reach besides their view, handed to the window or the command line
// when it is built: the real program passes real time, Qt dialogs (or the terminal's), the
// settings store and the pen's devices; tests pass virtual time, scripted dialogs and a pen of
// their own.
struct Services {
    Clock& clock;
    EventPump& pump;
    Dialogs& dialogs;
    SettingsStore& settings;
    PenLink& penLink;
    PenLoader& penLoader;
    // The folder of the program's executable file; empty means the running executable's own.
    QString executableFolder = {};
    // What the dock knows about its ports, for the port dialog; none for the virtual pen.
    PortSetup* portSetup = nullptr;
    // The disk under the data folder, as a fetch counts a copy of the pen's data as safe.
    StableStorage* storage = &StableStorage::system();
    // A fetch, a transfer or an OS-version query is running (see core/LongOperation.h). The
    // dock is given it too: it tells a fault once per operation.
    OperationFlag longOperationRunning = {};
    // (A field added here goes into withDialogs below as well.)
};

// `services` with other dialogs: for a check that keeps what a procedure would show instead of
// showing it. Everything else is the same; the operation flag is a copy of its state.
inline Services withDialogs(const Services& services, Dialogs& dialogs) {
    return {services.clock,
            services.pump,
            dialogs,
            services.settings,
            services.penLink,
            services.penLoader,
            services.executableFolder,
            services.portSetup,
            services.storage,
            services.longOperationRunning};
}

} // namespace velkar
