#pragma once

#include "maintain/MaintenanceView.h"

#include <QString>

namespace velkar::test {

// A view of the maintenance procedures that is no window: it keeps what the window's maintenance
// page would show, for tests of the procedures that test no window behaviour. What the window
// makes of each report is tested on the window itself (tests/shell).
class RecordingMaintenanceView final : public MaintenanceView {
public:
    void enableInput(bool enabled) override { inputEnabled = enabled; }
    void showBusy(bool busy) override { busyPointer = busy; }
    void loaderStatusChanged(const QString& text, LoaderStatusFrom from) override {
        loaderStatus = text;
        loaderStatusFrom = from;
    }
    void loadStarting() override { barShown = true; }
    void transferProgressChanged(int percent) override { barValue = percent; }

    // As the window starts: enabled, the normal pointer, no status and the transfer bar hidden.
    bool inputEnabled = true;
    bool busyPointer = false;
    QString loaderStatus; // Label3
    LoaderStatusFrom loaderStatusFrom = LoaderStatusFrom::Loader;
    bool barShown = false;
    int barValue = 0;
};

} // namespace velkar::test
