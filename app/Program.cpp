#include "app/Program.h"

#include "collect/DataFetch.h"
#include "maintain/Maintenance.h"
#include "shell/PortAndFolder.h"
#include "shell/Startup.h"

namespace velkar {

Program::Program()
    : pump_(clock_), dock_(scheduler_, clock_), services_{clock_,    pump_,      dialogs_,
                                                          settings_, dock_.link, dock_.loader},
      window_(services_) {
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
}

} // namespace velkar
