#include "shell/Handlers.h"

#include "collect/DataFetch.h"
#include "maintain/PenType.h"
#include "maintain/Transfer.h"

namespace velkar {

FetchState& connectDataFetch(frmDataInn& window) {
    frmDataInn* w = &window;
    FetchState* fetch = new FetchState(w);
    followPenLink(window.services(), *fetch);
    QObject::connect(window.OPL, &QPushButton::clicked, w, [w, fetch] {
        OPL_Click(w->services(), *w, *fetch, {w->oplTag(), w->Label12->text()});
    });
    return *fetch;
}

LoaderState& connectMaintenance(frmDataInn& window) {
    frmDataInn* w = &window;
    LoaderState* state = new LoaderState(w);
    followPenLoader(window.services(), window, *state);
    // The OS-version query reads the port where the fetch does, in the Tag of OPL; the transfers
    // read it from Label7, as the user sees it. The two differ when the stored port is no
    // number ("abc"): the Tag keeps the text, Label7 is empty.
    QObject::connect(w->Command4, &QPushButton::clicked, w,
                     [w] { Command4_Click(w->services(), w->oplTag()); });
    QObject::connect(w->Command3, &QPushButton::clicked, w,
                     [w, state] { Command3_Click(w->services(), *w, *state, w->Label7->text()); });
    QObject::connect(w->Command1, &QPushButton::clicked, w,
                     [w, state] { Command1_Click(w->services(), *w, *state, w->Label7->text()); });
    return *state;
}

} // namespace velkar
