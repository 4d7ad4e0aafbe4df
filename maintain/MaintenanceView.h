#pragma once

#include "core/View.h"

#include <QString>

namespace velkar {

// Who set the loader's status text.
enum class LoaderStatusFrom {
    Loader,    // the loader's own event: shown when the window next paints
    Detection, // the type detection clears it right before its query
    Transfer,  // a running transfer, which handles no paint event meanwhile: shown at once
};

// What the maintenance procedures (the OS-version query and the two transfers) report, to
// whoever watches them: the window shows it on its maintenance page (the loader's status text
// and the transfer bar); the command line prints the status. A watcher overrides what it shows;
// the rest does nothing.
class MaintenanceView : public virtual View {
public:
    // The loader's status text.
    virtual void loaderStatusChanged(const QString& /*text*/, LoaderStatusFrom) {}
    // The load is about to start: its progress is shown from here on.
    virtual void loadStarting() {}
    // The transfer's progress, 0 to 100.
    virtual void transferProgressChanged(int /*percent*/) {}

protected:
    ~MaintenanceView() = default;
};

} // namespace velkar
