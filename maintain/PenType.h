#pragma once

#include "core/Services.h"
#include "maintain/LoaderState.h"
#include "maintain/MaintenanceView.h"

#include <QString>

namespace velkar {

// The pen loader's answers reach the program only through its ProgressStatus event. The
// handler records the event's status, percentage, text and time in `loaderState` and shows its
// text as the loader's status, whatever operation caused it; the waits of the transfer poll those.
void LoadDll1_ProgressStatus(const Services& services, MaintenanceView& view,
                             LoaderState& loaderState, qint16 Comport, qint16 Percentage,
                             qint16 Status, const QString& bstrStatusMsg);

// Has the loader's state and the view follow the pen loader's events.
void followPenLoader(Services& services, MaintenanceView& view, LoaderState& loaderState);

// "Vis Pennens OS Versjon": sends the OS-version query on `portText` (the window gives the port
// as the fetch reads it) and returns at once; the answer shows as the loader's status when its
// event is handled. Nothing is sent while a transfer or a fetch runs, in this copy of the program
// or, on the same dock, in another one.
void Command4_Click(Services& services, const QString& portText);

// The pen type that a loader text begins with: "LBB" or "XBQ" (a pen answering "XAQ" takes the
// images of "XBQ"), compared without regard to case; empty when it begins with neither.
QString penTypeFromStatusText(const QString& statusText);

// Asks the pen on `port` for its OS version and returns its type, or the empty text when no
// type shows in the loader's answer within 10 s. The answer is cleared right before the query,
// so only the answer to this query counts, never one left by an earlier query. Pending events
// (the user's clicks too) are handled while it waits.
QString FinnOplType(Services& services, MaintenanceView& view, LoaderState& loaderState,
                    qint16 port);

// The pen's answer to an OS-version query asked for by a caller that waits for it (the command
// line), and how the query ended.
struct OsVersionAnswer {
    enum class Kind {
        Answered, // the pen answered; `text` holds its answer
        NoAnswer, // no answer within 10 s
        NotSetUp, // no usable port is set
        Busy,     // a fetch or a transfer talks to the pen, here or in another copy of the program
    };
    Kind kind = Kind::NoAnswer;
    QString text; // the loader's status text the pen answered with: its OS version
    QString type; // "LBB" or "XBQ", or empty when the answer names neither
};

// Asks the pen on `portText` for its OS version and waits for the answer as the transfers do
// (FinnOplType). Unlike the button, it sends nothing without a usable port: it says
// so as the transfers do.
OsVersionAnswer askOsVersion(Services& services, MaintenanceView& view, LoaderState& loaderState,
                             const QString& portText);

// How long the type detection waits for the pen's answer, in seconds.
inline constexpr double kTypeDetectionSeconds = 10.0;

} // namespace velkar
