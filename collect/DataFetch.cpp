#include "collect/DataFetch.h"

#include "collect/FinalName.h"
#include "collect/ReplyFile.h"
#include "collect/ResultReader.h"
#include "common/Cp1252.h"
#include "common/FolderPath.h"
#include "common/LeadingNumber.h"
#include "common/PortNumber.h"
#include "shell/LongOperation.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <algorithm>
#include <limits>
#include <optional>

namespace velkar {
namespace {

const QString kPattern = QStringLiteral("&&&&&&");
const QString kDataFileName = QStringLiteral("PLDATA.OPL");
const QString kProbeFileName = QStringLiteral("testing.txt");
const QString kNewLine = QStringLiteral("\r\n");

constexpr double kWakeUpSeconds = 5;        // the pen is ready to talk this long after WakeUp
constexpr qint16 kProgressLimitSeconds = 5; // the transfer wait's limit without progress
constexpr double kSettleSeconds = 1;
constexpr qint16 kTransferComplete = 1000;
constexpr qint16 kReceiveWentWell = 1;
constexpr int kBarMinimum = 0;
constexpr int kBarMaximum = 100;

// Properties of the pen link without a name of their own, by dispatch id.
enum UnnamedProperty : int {
    Prop3 = 3,
    Prop4 = 4,
    Prop5 = 5,
    Prop6 = 6,
    Prop7 = 7,
    Prop8 = 8,
    Prop9 = 9
};

// --- Messages ----------------------------------------------------------------------------

QString noPortText() {
    return QStringLiteral("Kommunikasjon for Opticon er ikke definert!") + kNewLine +
           QStringLiteral("Trykk på 'Innstillinger'");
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

QString downloadFailedText() {
    return QStringLiteral("Nedlastning feilet!") + kNewLine +
           QStringLiteral("Eller pennen inneholdt ingen data!");
}

QString fetchedText() {
    return QStringLiteral("Data fra penn er hentet.") + kNewLine +
           QStringLiteral("Pennen er tømt for data og klokke er satt til maskinens klokke");
}

QString fetchedPenNotEmptiedText(const QString& reason) {
    return QStringLiteral("Data fra penn er hentet, men pennen er IKKE tømt:") + kNewLine + reason +
           kNewLine + QStringLiteral("Pennen inneholder fortsatt sine data.");
}

QString nameTakenText(const QString& wished, const QString& given) {
    return QStringLiteral("Filen \"%1\" fantes fra før i datamappen.").arg(wished) + kNewLine +
           QStringLiteral("Dataene fra pennen er lagret som \"%1\".").arg(given);
}

QString renameFailedText(const QString& receivedPath, const QString& wished,
                         const QString& reason) {
    return QStringLiteral("Filen %1 kunne ikke gis navnet \"%2\":").arg(receivedPath, wished) +
           kNewLine + reason + kNewLine +
           QStringLiteral("Dataene ligger fortsatt i %1.").arg(receivedPath);
}

// --- Steps -------------------------------------------------------------------------------

void giveWindowBack(frmDataInn& window) {
    window.setBusyPointer(false);
    window.setEnabled(true);
}

// The port number from the Tag of OPL; nothing (after telling the user) when no usable port is
// set. Nothing has been touched then but the fetch display.
std::optional<qint16> portOrMessage(frmDataInn& window) {
    const double portNumber = leadingNumber(window.oplTag());
    Dialogs& dialogs = window.services().dialogs;
    if (!(portNumber > 0)) {
        dialogs.message(noPortText());
        return std::nullopt;
    }
    const std::optional<qint16> port = portFromText(window.oplTag());
    if (!port)
        dialogs.message(portTooLargeText(window.oplTag()));
    return port;
}

void configurePenLink(PenLink& link, qint16 port) {
    link.SetProperty(PenLink::BaudRate, qint32{19200});
    link.SetProperty(Prop4, qint16{8});
    link.SetProperty(PenLink::Port, port);
    link.SetProperty(Prop9, qint32{1});
    link.SetProperty(Prop3, qint16{0});
    link.SetProperty(Prop6, qint32{1000});
    link.SetProperty(Prop7, qint32{10000});
    link.SetProperty(Prop8, qint32{5});
    link.SetProperty(Prop5, qint16{0});
}

// Processes events until `seconds` have passed since NetoTid. A progress event moves NetoTid
// and so lengthens the wait.
void waitSinceNetoTid(frmDataInn& window, double seconds) {
    const Clock& clock = window.services().clock;
    EventPump& pump = window.services().pump;
    while (clock.elapsed() - window.NetoTid < seconds)
        pump.waitPass(window.NetoTid + seconds);
}

void settle(frmDataInn& window) {
    window.NetoTid = window.services().clock.elapsed();
    waitSinceNetoTid(window, kSettleSeconds);
}

// Follows the pen link's progress until it reports completion or falls silent for NetoFrist
// seconds.
void transferWait(frmDataInn& window) {
    const Clock& clock = window.services().clock;
    EventPump& pump = window.services().pump;
    qint16 lastShown = 0;
    while (clock.elapsed() - window.NetoTid < window.NetoFrist && !window.NetoFerdig) {
        if (window.NetoAntall != lastShown) {
            if (lastShown == 0)
                window.Label9->setText(QStringLiteral("Henter Data fra OPL"));
            window.NetoTid = clock.elapsed();
            window.Bar1->setValue(std::clamp<int>(window.NetoAntall, kBarMinimum, kBarMaximum));
            lastShown = window.NetoAntall;
        }
        pump.waitPass(window.NetoTid + window.NetoFrist);
    }
}

// Wakes the pen, gives it its time and has the pen link receive its file; the receive result.
qint16 wakeAndReceive(frmDataInn& window, qint16 port) {
    configurePenLink(window.NetoCtl1, port);
    window.NetoFerdig = false;
    window.LoadDll1.setPort(port);
    window.LoadDll1.WakeUp();
    window.NetoTid = window.services().clock.elapsed();
    window.Label9->setText(QStringLiteral("Vekker OPL"));
    waitSinceNetoTid(window, kWakeUpSeconds);

    const qint16 result = window.NetoCtl1.ReceiveFiles(1, window.DataMappe, kPattern);
    window.NetoFrist = kProgressLimitSeconds;
    window.NetoTid = window.services().clock.elapsed();
    return result;
}

// Sends the reply that makes the pen empty itself, but only once the received file is safe on
// disk and the reply file is written: the pen's data is the only copy. Why no reply went out,
// or empty.
QString replyToPen(frmDataInn& window, const QString& receivedPath) {
    if (const QString error = flushToStableStorage(receivedPath); !error.isEmpty())
        return QStringLiteral("Filen %1 kunne ikke lagres sikkert på disk: %2")
            .arg(receivedPath, error);
    if (const QString error = writeReplyFile(); !error.isEmpty())
        return QStringLiteral("Svarfilen %1 kunne ikke skrives i arbeidsmappen: %2")
            .arg(kReplyFileName, error);
    window.NetoCtl1.SetProperty(Prop7, qint32{3000});
    window.NetoCtl1.SendFiles({QString(), kReplyFileName}, kPattern); // result not examined
    return {};
}

// Leaves the received file under its final name and tells the user when that name was taken
// or the file could not be renamed.
void giveFinalName(frmDataInn& window, const QString& receivedPath,
                   const QDateTime& writeCheckPassed) {
    const QString wished = finalDataFileName(writeCheckPassed, window.Label5[3]->text());
    const RenameOutcome outcome = renameWithoutReplacing(receivedPath, window.DataMappe, wished);
    Dialogs& dialogs = window.services().dialogs;
    if (!outcome.renamed)
        dialogs.message(renameFailedText(receivedPath, wished, outcome.error),
                        Dialogs::Icon::Error);
    else if (outcome.tookOtherName)
        dialogs.message(nameTakenText(wished, outcome.finalName));
}

// --- A received file left behind by an interrupted fetch --------------------------------

// A PLDATA.OPL that lies in the data folder when a fetch starts was left by a fetch that ended
// before the file got its name: once the reply has gone out it holds the only copy of those
// records. The receive would overwrite it, so it is copied under a final name of its own first;
// when the receive leaves it as it was, the fetch takes it as its received file and the copy
// goes again.
struct Leftover {
    QString copyPath;
    QByteArray content;
};

// The pen ID of a received file: the first four characters of its last ID line.
QString penIdOf(const QByteArray& content) {
    QString penId;
    LineSplitter splitter([&](QByteArrayView line) {
        if (classifyLine(line).idLine)
            penId = fromCp1252(line.first(4));
    });
    splitter.feed(content);
    splitter.finish();
    return penId;
}

std::optional<Leftover> copyLeftover(const QString& folder) {
    const QString path = findFileCaseBlind(folder, kDataFileName);
    QFile file(path);
    if (path.isEmpty() || !file.open(QIODevice::ReadOnly))
        return std::nullopt;
    Leftover leftover{{}, file.readAll()};
    const QString name =
        finalDataFileName(QFileInfo(path).lastModified(), penIdOf(leftover.content));
    QString copyPath = folder + name;
    for (int attempt = 2; QFileInfo::exists(copyPath); ++attempt)
        copyPath = folder + nameForAttempt(name, attempt);
    QSaveFile copy(copyPath);
    if (!copy.open(QIODevice::WriteOnly) ||
        copy.write(leftover.content) != leftover.content.size() || !copy.commit() ||
        !flushToStableStorage(copyPath).isEmpty())
        return std::nullopt; // the fetch goes on; the receive may still leave the file alone
    leftover.copyPath = copyPath;
    return leftover;
}

// After the receive: drops the copy when PLDATA.OPL still holds the leftover, and otherwise
// tells the user where its data are.
void settleLeftover(frmDataInn& window, const std::optional<Leftover>& leftover) {
    if (!leftover)
        return;
    QFile file(findFileCaseBlind(window.DataMappe, kDataFileName));
    if (file.open(QIODevice::ReadOnly) && file.readAll() == leftover->content) {
        QFile::remove(leftover->copyPath);
        return;
    }
    window.services().dialogs.message(
        QStringLiteral("En tidligere henting ble avbrutt før filen %1 fikk sitt navn.")
            .arg(kDataFileName) +
        kNewLine +
        QStringLiteral("Dataene fra den er lagret som \"%1\".")
            .arg(QFileInfo(leftover->copyPath).fileName()));
}

} // namespace

void NetoCtl1_TransferProgress(frmDataInn& window, qint16 count) {
    window.NetoAntall = count;
    window.NetoTid = window.services().clock.elapsed();
}

void NetoCtl1_TransferStatus(frmDataInn& window, qint16 statusCode) {
    if (statusCode == kTransferComplete)
        window.NetoFerdig = true;
}

void SjekkMappen(frmDataInn& window) {
    window.DataMappe = withTrailingSeparator(window.Label12->text());
    const QString probePath = window.DataMappe + kProbeFileName;
    QFile::remove(probePath); // a probe left from an earlier run; usually there is none

    QFile probe(probePath);
    bool passed = probe.open(QIODevice::WriteOnly);
    if (passed) {
        probe.close();
        passed = probe.error() == QFileDevice::NoError && QFile::remove(probePath);
    }
    if (!passed) {
        window.services().dialogs.message(noAccessText(window.DataMappe));
        window.MappeNektet = true;
        return;
    }
    window.MappeNektet = false;
}

void LeseStart(frmDataInn& window) {
    window.List1Items->clear();
    window.Bar1->setVisible(true);
    window.Bar1->setValue(0);
    window.Label9->setText(QStringLiteral("Venter på OPL"));
    window.Label9->setVisible(true);
    window.services().pump.processPending();
}

void OPL_Click(frmDataInn& window) {
    LongOperation operation(window);
    if (!operation.started())
        return;
    Services& services = window.services();

    window.setEnabled(false);
    window.Frame1->setVisible(false);
    window.List1Items->clear();
    window.NetoAntall = 0;
    const std::optional<qint16> port = portOrMessage(window);
    if (!port) {
        window.setEnabled(true);
        return;
    }

    window.setBusyPointer(true);
    LeseStart(window);
    services.pump.processPending();
    SjekkMappen(window);
    if (window.MappeNektet) {
        giveWindowBack(window);
        return;
    }
    const QDateTime writeCheckPassed = services.clock.localNow();
    const std::optional<Leftover> leftover = copyLeftover(window.DataMappe);

    const qint16 received = wakeAndReceive(window, *port);
    if (received != kReceiveWentWell) {
        settleLeftover(window, leftover);
        services.dialogs.message(communicationErrorText(received));
        giveWindowBack(window);
        window.Bar1->setValue(0);
        window.Label9->clear();
        return;
    }
    transferWait(window);
    settle(window);
    settleLeftover(window, leftover);
    const QString receivedPath = findFileCaseBlind(window.DataMappe, kDataFileName);
    if (receivedPath.isEmpty()) {
        services.dialogs.message(downloadFailedText(), Dialogs::Icon::Error);
        giveWindowBack(window);
        window.Label9->clear();
        return;
    }
    settle(window);

    const QString noReplyReason = replyToPen(window, receivedPath);
    Visdata(window);
    giveFinalName(window, receivedPath, writeCheckPassed);

    giveWindowBack(window);
    if (noReplyReason.isEmpty())
        services.dialogs.message(fetchedText());
    else
        services.dialogs.message(fetchedPenNotEmptiedText(noReplyReason), Dialogs::Icon::Error);
    window.Label9->clear();
}

void connectDataFetch(frmDataInn& window) {
    frmDataInn* w = &window;
    QObject::connect(window.OPL, &QPushButton::clicked, w, [w] { OPL_Click(*w); });
    QObject::connect(&window.NetoCtl1, &PenLink::TransferProgress, w,
                     [w](qint32, qint16 count, qint32) { NetoCtl1_TransferProgress(*w, count); });
    QObject::connect(&window.NetoCtl1, &PenLink::TransferStatus, w,
                     [w](qint16 statusCode, const QString&, qint32, qint32) {
                         NetoCtl1_TransferStatus(*w, statusCode);
                     });
}

} // namespace velkar
