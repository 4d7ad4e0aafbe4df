#pragma once

#include "shell/frmDataInn.h"

namespace velkar {

// The load step: fills the window from the settings store, probes the data folder, fixes the
// application folder, places the window, shows the port state, the caption with the version and
// the maintenance notes, parks the folder chooser, and finally shows the window.
void Form_Load(frmDataInn& window);

// The caption: the layout's caption, one blank and the version as major.minor.revision.
QString captionWithVersion();

// The two maintenance notes, their lines joined by CR LF, no line break after the last.
QString osNote();
QString programNote();

// Shows whether a port is set: green with the port in Label7, or red with Label7 empty.
void showPortState(frmDataInn& window);

} // namespace velkar
