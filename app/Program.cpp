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
    dialogs_.setParentWindow(&window_);
    connectPortAndFolder(window_);
    connectDataFetch(window_);
    connectMaintenance(window_);
}

void Program::load() {
    Form_Load(window_);
}

} // namespace velkar
