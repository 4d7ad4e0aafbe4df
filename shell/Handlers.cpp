#include "shell/Handlers.h"

#include "collect/DataFetch.h"
#include "maintain/PenType.h"
#include "maintain/Transfer.h"

namespace velkar {

FetchState& connectDataFetch(frmDataInn& window) {
    frmDataInn* w = &window;
    FetchState* fetch = new FetchState(w);
    followPenLink(window.services(), *fetch);
    QObject::connect(window.OPL, &QPushButton::clicked, w,
                     [w, fetch] { OPL_Click(w->services(), *w, *fetch); });
    return *fetch;
}

LoaderState& connectMaintenance(frmDataInn& window) {
    frmDataInn* w = &window;
    LoaderState* state = new LoaderState(w);
    followPenLoader(window.services(), window, *state);
    QObject::connect(w->Command4, &QPushButton::clicked, w,
                     [w] { Command4_Click(w->services(), *w); });
    QObject::connect(w->Command3, &QPushButton::clicked, w,
                     [w, state] { Command3_Click(w->services(), *w, *state); });
    QObject::connect(w->Command1, &QPushButton::clicked, w,
                     [w, state] { Command1_Click(w->services(), *w, *state); });
    return *state;
}

} // namespace velkar
