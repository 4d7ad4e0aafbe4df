#pragma once

#include <QString>

namespace velkar::dock {

// What the dock is doing while the program waits for it, for the status the user sees; the text
// is made above the dock (DockOptions::activityText), where the program speaks to the user.
struct DockActivity {
    enum class Kind {
        None,          // the waiting is over
        StartingWine,  // the host is started through Wine, which may take a while
        CallRunning,   // member: the call; seconds: how long it has run
        ControlWindow, // title: of a window the control opened (empty when it has none)
    };

    Kind kind = Kind::None;
    QString member;
    int seconds = 0;
    QString title;
};

} // namespace velkar::dock
