#include "collect/DataFetch.h"

#include "collect/FetchLocks.h"
#include "collect/FetchRecord.h"
#include "collect/FetchTexts.h"
#include "collect/Leftover.h"
#include "collect/ReceivedFile.h"
#include "common/FolderPath.h"
#include "common/LeadingNumber.h"
#include "common/PortNumber.h"
#include "core/LongOperation.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <limits>
#include <optional>

namespace velkar {
namespace {

const QString kProbeFileName = QStringLiteral("testing.txt");
constexpr double kWakeUpSeconds = 5;        // the pen is ready to talk this long after WakeUp
constexpr qint16 kProgressLimitSeconds = 5; // the transfer wait's limit without progress
constexpr double kSettleSeconds = 1;
constexpr int kBarMinimum = 0;
constexpr int kBarMaximum = 100;

// --- Messages ----------------------------------------------------------------------------

// The described two lines, and one that says where the port is set: the window has no
// "Innstillinger" of its own.
QString noPortText() {
    return QStringLiteral("Kommunikasjon for Opticon er ikke definert!") + kNewLine +
           QStringLiteral("Trykk på 'Innstillinger'") + kNewLine +
           QStringLiteral("Porten settes på siden «Vedlikehold OPL9725».");
}

QString portTooLargeText(const QString& portText) {
    return QStringLiteral("Portnummeret \"%1\" er ugyldig.").arg(portText) + kNewLine +
           QStringLiteral("Portnummeret må være et helt tall fra 1 til %1.")
               .arg(std::numeric_limits<qint16>::max());
}

QString noAccessText(const QString& folder) {
    return QStringLiteral("Du har ikke tilstrekkelige rettigheter i mappen: ") + folder;
}

QString communicationErrorText(qint16 result) {
    return QStringLiteral("Feil i Kommunikasjon med Penn! (Feil nr: ") + QString::number(result) +
           u')';
}

// --- Steps -------------------------------------------------------------------------------

// The port number from the port text; nothing (after telling the user) when no usable port is
// set. Nothing has been touched then but the fetch display.
std::optional<qint16> portOrMessage(Services& services, const QString& portText) {
    if (const QString fault = portFaultText(portText); !fault.isEmpty()) {
        services.dialogs.message(fault);
        return std::nullopt;
    }
    return portFromText(portText);
}

void configurePenLink(PenLink& link, qint16 port) {
    for (const PenLink::Setting& setting : PenLink::kFetchSettings)
        link.SetProperty(setting.id,
                         setting.id == PenLink::Port ? PenLink::Value{port} : setting.value);
}

// Processes events until `seconds` have passed since NetoTid. A progress event moves NetoTid
// and so lengthens the wait.
void waitSinceNetoTid(Services& services, const FetchState& fetch, double seconds) {
    const Clock& clock = services.clock;
    EventPump& pump = services.pump;
    while (clock.elapsed() - fetch.NetoTid < seconds)
        pump.waitPass(fetch.NetoTid + seconds);
}

void settle(Services& services, FetchState& fetch) {
    fetch.NetoTid = services.clock.elapsed();
    waitSinceNetoTid(services, fetch, kSettleSeconds);
}

// Follows the pen link's progress until it reports completion or falls silent for NetoFrist
// seconds.
void transferWait(Services& services, FetchView& view, FetchState& fetch) {
    const Clock& clock = services.clock;
    EventPump& pump = services.pump;
    qint16 lastShown = 0;
    while (clock.elapsed() - fetch.NetoTid < fetch.NetoFrist && !fetch.NetoFerdig) {
        if (fetch.NetoAntall != lastShown) {
            if (lastShown == 0)
                view.stageChanged(FetchStage::Receiving);
            fetch.NetoTid = clock.elapsed();
            view.progressChanged(std::clamp<int>(fetch.NetoAntall, kBarMinimum, kBarMaximum));
            lastShown = fetch.NetoAntall;
        }
        pump.waitPass(fetch.NetoTid + fetch.NetoFrist);
    }
}

// Wakes the pen and gives it its time.
void wakePen(Services& services, FetchView& view, FetchState& fetch, qint16 port) {
    configurePenLink(services.penLink, port);
    fetch.NetoFerdig = false;
    services.penLoader.setPort(port);
    services.penLoader.WakeUp();
    fetch.NetoTid = services.clock.elapsed();
    view.stageChanged(FetchStage::Waking);
    waitSinceNetoTid(services, fetch, kWakeUpSeconds);
}

// Has the pen link receive the pen's file; the receive result.
qint16 receive(Services& services, FetchState& fetch) {
    const qint16 result =
        services.penLink.ReceiveFiles(PenLink::kReceiveMode, fetch.DataMappe, PenLink::kPattern);
    fetch.NetoFrist = kProgressLimitSeconds;
    fetch.NetoTid = services.clock.elapsed();
    return result;
}

// --- What the data folder records of the fetch ----------------------------------------------

// Just before the receive: frees the name PLDATA.OPL of a leftover and records that a receive
// starts. When the fetch must stop here, the message that says why; else empty.
QString prepareReceive(Services& services, const FetchState& fetch,
                       std::optional<Leftover>& leftover, FetchRecordKeeper& record) {
    QString stop;
    if (leftover)
        stop = clearLeftover(services, fetch, *leftover);
    if (stop.isEmpty())
        stop = record.receiving();
    if (stop.isEmpty())
        return {};
    return stop + kNewLine +
           QStringLiteral("Ingenting er hentet, og pennen inneholder fortsatt sine data.");
}

// A receive that failed in the dock rather than in the talk with the pen.
bool dockMissing(qint16 result) {
    return result == PenLink::kResultHostMissing || result == PenLink::kResultControlMissing ||
           result == PenLink::kResultPortUnusable;
}

FetchOutcome stopped(FetchOutcome::Kind kind, QString reason = {}) {
    return {kind, std::move(reason), {}, {}};
}

// --- How a fetch ends ------------------------------------------------------------------------

// How a fetch ends once it is past its port check. Failures before the reply leave one last
// message to be said before the window is given back; the paths after the receive have said
// theirs already.
struct FetchEnd {
    FetchOutcome outcome;
    QString lastMessage;
    Dialogs::Icon icon = Dialogs::Icon::None;
    bool progressBack = false; // a failed receive puts the bar back to 0
    bool clearStatus = true;   // a failed write check leaves the status as it was
};

// Ends with `outcome`, the fetch's own messages said.
FetchEnd endWith(FetchOutcome outcome) {
    FetchEnd end;
    end.outcome = std::move(outcome);
    return end;
}

FetchEnd stop(FetchOutcome::Kind kind) {
    return endWith(stopped(kind));
}

// Says `text` and stops with it as the reason.
FetchEnd stopSaying(FetchOutcome::Kind kind, const QString& text,
                    Dialogs::Icon icon = Dialogs::Icon::None) {
    return {stopped(kind, text), text, icon};
}

// What a fetch holds until it has ended, and the one way every path ends: a kept leftover is
// reported (once, before the fetch's own last word), the last message is said, the window is
// given back and the status cleared. The locks and the record go only after that, when the
// user has closed the last message.
class FetchEnding {
public:
    FetchEnding(Services& services, FetchView& view, const FetchState& fetch)
        : services_(services), view_(view), fetch_(fetch) {}
    FetchEnding(const FetchEnding&) = delete;
    FetchEnding& operator=(const FetchEnding&) = delete;

    FetchLocks locks;
    std::optional<FetchRecordKeeper> record;
    std::optional<Leftover> leftover;

    // Tells the user where a kept leftover's data are, at the first call only.
    void reportLeftover() {
        if (leftover && !leftoverReported_)
            velkar::reportLeftover(services_, fetch_, *leftover);
        leftoverReported_ = true;
    }

    FetchOutcome end(FetchEnd how) {
        reportLeftover();
        if (!how.lastMessage.isEmpty())
            services_.dialogs.message(how.lastMessage, how.icon);
        giveWindowBack(view_);
        if (how.progressBack)
            view_.progressChanged(0);
        if (how.clearStatus)
            view_.stageChanged(FetchStage::Ended);
        return std::move(how.outcome);
    }

private:
    Services& services_;
    FetchView& view_;
    const FetchState& fetch_;
    bool leftoverReported_ = false;
};

// The fetch from the locks on: everything it holds is kept in `ending`, and the way it ends is
// returned for `ending` to carry out.
FetchEnd fetchFromPen(Services& services, FetchView& view, FetchState& fetch, qint16 port,
                      const QString& dataFolder, FetchEnding& ending) {
    using Kind = FetchOutcome::Kind;
    if (const auto busy = lockFolderAndPort(services.dialogs, dataFolder, port, ending.locks))
        return stop(*busy);
    SjekkMappen(services, dataFolder, fetch);
    if (fetch.MappeNektet) {
        FetchEnd end = stop(Kind::NotSetUp);
        end.clearStatus = false;
        return end;
    }
    if (const auto busy = folderLocksHeld(services.dialogs, fetch.DataMappe, ending.locks))
        return stop(*busy);
    ending.record.emplace(fetch);
    const QDateTime writeCheckPassed = services.clock.localNow();
    LeftoverOutcome leftover = takeLeftover(services, fetch);
    if (leftover.failed)
        return stop(Kind::Stopped);
    ending.leftover = std::move(leftover.leftover);

    wakePen(services, view, fetch, port);
    if (const QString text = prepareReceive(services, fetch, ending.leftover, *ending.record);
        !text.isEmpty())
        return stopSaying(Kind::Stopped, text, Dialogs::Icon::Error);
    const qint16 received = receive(services, fetch);
    if (received != PenLink::kResultOk) {
        FetchEnd end = stopSaying(dockMissing(received) ? Kind::DockMissing : Kind::NothingReceived,
                                  communicationErrorText(received));
        end.progressBack = true;
        return end;
    }
    transferWait(services, view, fetch);
    settle(services, fetch);
    ending.reportLeftover();
    const Arrived arrived = findReceived(fetch.DataMappe);
    if (arrived.path.isEmpty())
        return stopSaying(Kind::NothingReceived, arrived.whyNone, Dialogs::Icon::Error);
    settle(services, fetch);
    return endWith(replyAndHandOn(services, view, fetch, *ending.record,
                                  {arrived.path, {}, writeCheckPassed}));
}

} // namespace

void NetoCtl1_TransferProgress(const Services& services, FetchState& fetch, qint16 count) {
    fetch.NetoAntall = count;
    fetch.NetoTid = services.clock.elapsed();
}

void NetoCtl1_TransferStatus(FetchState& fetch, qint16 statusCode) {
    if (statusCode == PenLink::kStatusComplete)
        fetch.NetoFerdig = true;
}

void SjekkMappen(Services& services, const QString& dataFolder, FetchState& fetch) {
    fetch.DataMappe = withTrailingSeparator(dataFolder);
    const QString probePath = fetch.DataMappe + kProbeFileName;
    QFile::remove(probePath); // a probe left from an earlier run; usually there is none

    QFile probe(probePath);
    bool passed = probe.open(QIODevice::WriteOnly);
    if (passed) {
        probe.close();
        passed = probe.error() == QFileDevice::NoError && QFile::remove(probePath);
    }
    if (!passed) {
        services.dialogs.message(noAccessText(fetch.DataMappe));
        fetch.MappeNektet = true;
        return;
    }
    fetch.MappeNektet = false;
}

void LeseStart(Services& services, FetchView& view) {
    view.stageChanged(FetchStage::Waiting);
    services.pump.processPending();
}

QString portFaultText(const QString& portText) {
    if (!(leadingNumber(portText) > 0))
        return noPortText();
    if (!portFromText(portText))
        return portTooLargeText(portText);
    return {};
}

QString fetchStageText(FetchStage stage) {
    switch (stage) {
    case FetchStage::Waiting:
        return QStringLiteral("Venter på OPL");
    case FetchStage::Waking:
        return QStringLiteral("Vekker OPL");
    case FetchStage::Receiving:
        return QStringLiteral("Henter Data fra OPL");
    case FetchStage::Ended:
        break;
    }
    return {};
}

FetchOutcome OPL_Click(Services& services, FetchView& view, FetchState& fetch,
                       const FetchRequest& request) {
    using Kind = FetchOutcome::Kind;
    LongOperation operation(services);
    if (!operation.started())
        return stopped(Kind::Busy);

    view.enableInput(false);
    view.resultsCleared();
    view.recordsCleared();
    fetch.NetoAntall = 0;
    const std::optional<qint16> port = portOrMessage(services, request.portText);
    if (!port) {
        view.enableInput(true);
        return stopped(Kind::NotSetUp);
    }

    view.showBusy(true);
    LeseStart(services, view);
    services.pump.processPending();
    FetchEnding ending(services, view, fetch);
    return ending.end(fetchFromPen(services, view, fetch, *port, request.dataFolder, ending));
}

void followPenLink(Services& services, FetchState& fetch) {
    Services* s = &services;
    FetchState* f = &fetch;
    QObject::connect(
        &services.penLink, &PenLink::TransferProgress, f,
        [s, f](qint32, qint16 count, qint32) { NetoCtl1_TransferProgress(*s, *f, count); });
    QObject::connect(&services.penLink, &PenLink::TransferStatus, f,
                     [f](qint16 statusCode, const QString&, qint32, qint32) {
                         NetoCtl1_TransferStatus(*f, statusCode);
                     });
}

} // namespace velkar
