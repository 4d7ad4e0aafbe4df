#pragma once

namespace velkar {

// Whoever watches a procedure (the fetch, the OS-version query, a transfer): the window, or the
// command line. A procedure tells it what it is doing and never asks how it is shown; what a
// watcher does not show, it does not override. Messages,
// questions and the ID prompt go through the Dialogs of the services, which each watcher brings
// in its own form (message boxes, or lines on the terminal that refuse any question).
//
// The views of the two pages (collect/FetchView.h, maintain/MaintenanceView.h) add what each
// page shows. A watcher of both pages implements this part once.
class View {
public:
    // Whether the user may start anything meanwhile: off while a procedure works.
    virtual void enableInput(bool /*enabled*/) {}
    // The busy pointer.
    virtual void showBusy(bool /*busy*/) {}

protected:
    ~View() = default;
};

} // namespace velkar
