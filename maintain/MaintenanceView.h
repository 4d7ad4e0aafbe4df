#pragma once

#include "core/View.h"

#include <QString>

namespace velkar {

// What the maintenance procedures (the OS-version query and the two transfers) tell whoever
// watches them, and the port they read from there. The window shows it on its maintenance page
// (the loader's status text and the transfer bar); the command line prints it.
class MaintenanceView : public virtual View {
public:
    // The COM port number as the user set it, as text: as the fetch reads it (the window's Tag
    // of OPL), and as the maintenance page shows it (the window's port label).
    virtual QString portText() const = 0;
    virtual QString shownPortText() const = 0;

    // The pen loader's status text; the pen's type and the wake-up are read from it by the
    // procedures' own copy (LoaderState). `now`: shown at once, inside a running procedure.
    virtual void setLoaderStatus(const QString& text, bool now = false) = 0;
    // The transfer's progress, 0 to 100, and the bar that shows it.
    virtual void setTransferProgress(int percent) = 0;
    virtual void showTransferProgress() = 0;

protected:
    ~MaintenanceView() = default;
};

} // namespace velkar
