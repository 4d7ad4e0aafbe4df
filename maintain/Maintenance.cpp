/*
 * Ties the maintenance buttons and the loader's event to their handlers; the event handler and two
 * of the button handlers share one state object.
 */
#include "maintain/Maintenance.h"

#include "maintain/PenType.h"
#include "maintain/Transfer.h"

namespace velkar {

LoaderState& connectMaintenance(frmDataInn& window) {
    frmDataInn* w = &window;
    // The window, as parent, deletes the state, so the returned reference must not be used after
    // the window is gone.
    LoaderState* state = new LoaderState(w);
    QObject::connect(w->Command4, &QPushButton::clicked, w, [w] { Command4_Click(*w); });
    QObject::connect(w->Command3, &QPushButton::clicked, w,
                     [w, state] { Command3_Click(*w, *state); });
    QObject::connect(w->Command1, &QPushButton::clicked, w,
                     [w, state] { Command1_Click(*w, *state); });
    QObject::connect(
        &w->LoadDll1, &PenLoader::ProgressStatus, w,
        [w, state](qint16 comport, qint16 percentage, qint16 status, const QString& text) {
            LoadDll1_ProgressStatus(*w, *state, comport, percentage, status, text);
        });
    return *state;
}

} // namespace velkar
