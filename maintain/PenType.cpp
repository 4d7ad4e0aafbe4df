#include "maintain/PenType.h"

#include "common/FetchLock.h"
#include "common/LeadingNumber.h"
#include "common/PortNumber.h"
#include "core/LongOperation.h"
#include "devices/PenLoader.h"

namespace velkar {

void LoadDll1_ProgressStatus(const Services& services, MaintenanceView& view,
                             LoaderState& loaderState, qint16 /*Comport*/, qint16 Percentage,
                             qint16 Status, const QString& bstrStatusMsg) {
    loaderState.LasterTid = services.clock.elapsed();
    loaderState.LasterStatus = Status;
    loaderState.LasterProsent = Percentage;
    loaderState.LasterSvar = bstrStatusMsg;
    view.loaderStatusChanged(bstrStatusMsg, LoaderStatusFrom::Loader);
}

void followPenLoader(Services& services, MaintenanceView& view, LoaderState& loaderState) {
    Services* s = &services;
    MaintenanceView* v = &view;
    LoaderState* state = &loaderState;
    QObject::connect(
        &services.penLoader, &PenLoader::ProgressStatus, state,
        [s, v, state](qint16 comport, qint16 percentage, qint16 status, const QString& text) {
            LoadDll1_ProgressStatus(*s, *v, *state, comport, percentage, status, text);
        });
}

void Command4_Click(Services& services, const QString& portText) {
    // The query returns at once; the guard only keeps it off the line while a transfer or a
    // fetch is talking to the pen.
    LongOperation operation(services);
    if (!operation.started())
        return;
    // A Tag that is no port, or one beyond 16 bits, sends the query on port 0.
    qint16 port = portFromText(portText).value_or(0);
    // The query wakes the pen: not while another copy of the program talks to it.
    FetchLock portLock;
    if (!lockPort(portLock, port, services.dialogs))
        return;
    PenLoader& loader = services.penLoader;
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

QString FinnOplType(Services& services, MaintenanceView& view, LoaderState& loaderState,
                    qint16 port) {
    services.penLoader.setPortByReference(port);
    // The status may still show the answer of an earlier query, from another pen perhaps: only
    // an answer to this query may tell the type.
    loaderState.LasterSvar.clear();
    view.loaderStatusChanged({}, LoaderStatusFrom::Detection);
    services.penLoader.QueryOsVersion();

    // The first look comes before any pending event is handled: an answer that came during the
    // call counts at once.
    const double start = services.clock.elapsed();
    while (services.clock.elapsed() - start < kTypeDetectionSeconds) {
        const QString type = penTypeFromStatusText(loaderState.LasterSvar);
        if (!type.isEmpty())
            return type;
        services.pump.waitPass(start + kTypeDetectionSeconds);
    }
    return {};
}

OsVersionAnswer askOsVersion(Services& services, MaintenanceView& view, LoaderState& loaderState,
                             const QString& portText) {
    using Kind = OsVersionAnswer::Kind;
    LongOperation operation(services);
    if (!operation.started())
        return {Kind::Busy, {}, {}};
    const std::optional<qint16> port = portFromText(portText);
    if (leadingNumber(portText) <= 0 || !port) {
        services.dialogs.message(QStringLiteral("Com Port Nr. må først settes!"));
        return {Kind::NotSetUp, {}, {}};
    }
    FetchLock portLock;
    if (!lockPort(portLock, *port, services.dialogs))
        return {Kind::Busy, {}, {}};
    view.showBusy(true);
    const QString type = FinnOplType(services, view, loaderState, *port);
    view.showBusy(false);
    const QString text = loaderState.LasterSvar;
    return {text.isEmpty() ? Kind::NoAnswer : Kind::Answered, text, type};
}

} // namespace velkar
