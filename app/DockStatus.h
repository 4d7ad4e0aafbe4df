#pragma once

#include "devices/controls/DockHost.h"
#include "shell/frmDataInn.h"

namespace velkar {

// Shows what the dock host is doing while the program waits for it ("Starter Wine ...", a
// receive that is still running, a window the control opened): in the fetch status on the fetch
// page, else in the caption, since the maintenance page's status text is the pen loader's own
// and the pen's type is read from there. What was shown before comes back when the dock is done.
void showDockStatusIn(frmDataInn& window, dock::DockHost& host);

// The status text of what the dock is doing ("Starter Wine ..."); the program gives it to the
// dock (DockOptions::activityText).
QString dockActivityText(const dock::DockActivity& activity);

} // namespace velkar
