#pragma once

#include "maintain/LoaderState.h"
#include "shell/frmDataInn.h"

#include <QString>

namespace velkar {

// The pen loader's answers reach the program only through its ProgressStatus event. The
// handler records the event's status, percentage and time in `loaderState` and shows its text in
// Label3, whatever operation caused it; the waits of the transfer poll those.
void LoadDll1_ProgressStatus(frmDataInn& window, LoaderState& loaderState, qint16 Comport,
                             qint16 Percentage, qint16 Status, const QString& bstrStatusMsg);

// "Vis Pennens OS Versjon": sends the OS-version query on the port in the Tag of OPL and returns
// at once; the answer shows in Label3 when its event is handled. Nothing is sent while a
// transfer or a fetch runs, in this copy of the program or, on the same dock, in another one.
void Command4_Click(frmDataInn& window);

// The pen type that a loader text begins with: "LBB" or "XBQ" (a pen answering "XAQ" takes the
// images of "XBQ"), compared without regard to case; empty when it begins with neither.
QString penTypeFromStatusText(const QString& statusText);

// Asks the pen on `port` for its OS version and returns its type, or the empty text when no
// type shows in Label3 within 10 s. Label3 is cleared right before the query, so only the answer
// to this query counts, never one left by an earlier query. Pending events (the user's clicks
// too) are handled while it waits.
QString FinnOplType(frmDataInn& window, qint16 port);

// How long the type detection waits for the pen's answer, in seconds.
inline constexpr double kTypeDetectionSeconds = 10.0;

} // namespace velkar
