#include "maintain/PenType.h"

#include "common/FetchLock.h"
#include "common/PortNumber.h"
#include "devices/PenLoader.h"
#include "shell/LongOperation.h"

namespace velkar {

void LoadDll1_ProgressStatus(frmDataInn& window, LoaderState& loaderState, qint16 /*Comport*/,
                             qint16 Percentage, qint16 Status, const QString& bstrStatusMsg) {
    loaderState.LasterTid = window.services().clock.elapsed();
    loaderState.LasterStatus = Status;
    loaderState.LasterProsent = Percentage;
    // No repaint is forced: the text shows at the window's next repaint.
    window.Label3->setText(bstrStatusMsg);
}

void Command4_Click(frmDataInn& window) {
    // The query returns at once; the guard only keeps it off the line while a transfer or a
    // fetch is talking to the pen.
    LongOperation operation(window);
    if (!operation.started())
        return;
    // A Tag that is no port, or one beyond 16 bits, sends the query on port 0.
    qint16 port = portFromText(window.oplTag()).value_or(0);
    // The query wakes the pen: not while another copy of the program talks to it.
    FetchLock portLock;
    if (!lockPort(portLock, port, window.services().dialogs))
        return;
    PenLoader& loader = window.LoadDll1;
    loader.setPortByReference(port);
    loader.QueryOsVersion();
}

QString penTypeFromStatusText(const QString& statusText) {
    const QString head = statusText.left(3).toUpper();
    if (head == PenLoader::kTypeLbb)
        return PenLoader::kTypeLbb;
    if (head == PenLoader::kTypeXaq || head == PenLoader::kTypeXbq)
        return PenLoader::kTypeXbq;
    return {};
}

QString FinnOplType(frmDataInn& window, qint16 port) {
    Services& services = window.services();
    window.LoadDll1.setPortByReference(port);
    // Label3 may still show the answer of an earlier query, from another pen perhaps: only an
    // answer to this query may tell the type.
    window.Label3->clear();
    window.LoadDll1.QueryOsVersion();

    // The first look comes before any pending event is handled: an answer that came during the
    // call counts at once.
    const double start = services.clock.elapsed();
    while (services.clock.elapsed() - start < kTypeDetectionSeconds) {
        const QString type = penTypeFromStatusText(window.Label3->text());
        if (!type.isEmpty())
            return type;
        services.pump.waitPass(start + kTypeDetectionSeconds);
    }
    return {};
}

} // namespace velkar
