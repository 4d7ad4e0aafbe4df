#include "maintain/Transfer.h"

#include "common/FetchLock.h"
#include "common/FolderPath.h"
#include "common/LeadingNumber.h"
#include "common/PortNumber.h"
#include "devices/PenLoader.h"
#include "maintain/IdStamp.h"
#include "maintain/ImageFolders.h"
#include "maintain/PenType.h"
#include "shell/LongOperation.h"

#include <algorithm>

namespace velkar {
namespace {

// The loader's status on the event that ends a load.

// The pause before an OS image is woken for, and the one between the wake-up and the load.
constexpr double kOsPauseSeconds = 2.0;
constexpr double kAfterWakeUpPauseSeconds = 1.0;

void message(frmDataInn& window, const QString& text, Dialogs::Icon icon = Dialogs::Icon::None) {
    window.services().dialogs.message(text, icon);
}

// Waits up to 10 s after the wake-up for the loader to report "COMPLETE"; the load goes ahead
// without it all the same.
void waitForWakeUp(frmDataInn& window) {
    Services& services = window.services();
    const double start = services.clock.elapsed();
    while (services.clock.elapsed() - start < kLoaderSilenceSeconds) {
        if (window.Label3->text().toUpper().contains(PenLoader::kAwakeText)) {
            frmDataInn::repaintNow(window.Label3);
            return;
        }
        services.pump.waitPass(start + kLoaderSilenceSeconds);
    }
}

// Follows the load until its final status, or until the loader has been silent for 10 s.
// A percentage is written to Bar only when it changed; one that comes with the final status
// in the same pass is not shown.
void followLoad(frmDataInn& window, const LoaderState& loaderState) {
    Services& services = window.services();
    qint16 statusSeen = 0;
    qint16 percentShown = 0;
    while (services.clock.elapsed() - loaderState.LasterTid < kLoaderSilenceSeconds) {
        if (loaderState.LasterStatus != statusSeen) {
            statusSeen = loaderState.LasterStatus;
            if (statusSeen == PenLoader::kStatusLoaded ||
                statusSeen == PenLoader::kStatusLoaded1020)
                return;
        }
        if (loaderState.LasterProsent != percentShown) {
            percentShown = loaderState.LasterProsent;
            window.Bar->setValue(std::clamp<int>(percentShown, 0, 100));
        }
        services.pump.waitPass(loaderState.LasterTid + kLoaderSilenceSeconds);
    }
}

// Wakes the pen, loads the image named by the loader's FileName and gives the window back.
void wakeAndLoad(frmDataInn& window, LoaderState& loaderState) {
    Services& services = window.services();
    PenLoader& loader = window.LoadDll1;
    window.setEnabled(false);
    loader.WakeUp();
    waitForWakeUp(window);
    services.pump.pause(kAfterWakeUpPauseSeconds);

    window.Bar->show();
    window.Label3->setText(QStringLiteral("Vennligst vent, pennen initieres."));
    frmDataInn::repaintNow(window.Label3);
    window.setBusyPointer(true);
    loaderState.LasterStatus = 1;
    loaderState.LasterProsent = 0;
    loader.LoadFile();
    loaderState.LasterTid = services.clock.elapsed();
    followLoad(window, loaderState);

    giveWindowBack(window);
    services.pump.processPending();
}

// The program job: asks for the ID and hands the loader a stamped copy of the image. False when
// the transfer ends here; the window and the pointer are then given back.
bool prepareProgramImage(frmDataInn& window, const QString& imageName) {
    const QString penId = OppgiId(window);
    if (penId.isEmpty()) {
        window.setBusyPointer(false);
        return false;
    }
    window.setBusyPointer(true);
    window.setEnabled(false);
    window.services().pump.processPending();
    const StampResult stamped = SettPennId(window, imageName, penId);
    if (!stamped.ok()) {
        giveWindowBack(window);
        message(window, stamped.error, Dialogs::Icon::Error);
        return false;
    }
    window.LoadDll1.setFileName(stamped.copyPath);
    return true;
}

// The OS job: hands the loader the image itself, then pauses without handling any event.
void prepareOsImage(frmDataInn& window, const QString& imagePath) {
    window.LoadDll1.setFileName(imagePath);
    window.services().pump.pause(kOsPauseSeconds);
}

void runTransfer(frmDataInn& window, LoaderState& loaderState, const QString& Hva) {
    window.Bar->setValue(0);
    // A text that is no number counts as 0, and a number beyond 16 bits is no port either.
    const std::optional<qint16> port = portFromText(window.Label7->text());
    if (leadingNumber(window.Label7->text()) == 0 || !port) {
        message(window, QStringLiteral("Com Port Nr. må først settes!"));
        return;
    }
    Services& services = window.services();
    // The transfer wakes the pen and loads it: not while another copy of the program talks to
    // it. The lock is held to the end of the load.
    FetchLock portLock;
    if (!lockPort(portLock, *port, services.dialogs))
        return;
    removeStampedCopies(stampFolder(services));
    window.setBusyPointer(true);

    const QString penType = FinnOplType(window, *port);
    if (penType.isEmpty()) {
        window.setBusyPointer(false);
        message(window, QStringLiteral("Greide ikke finne OPL typen."));
        return;
    }
    const QString imageName = imageFileFor(penType, Hva);
    const QString imagePath = findImage(services, imageName);
    if (imagePath.isEmpty()) {
        window.setBusyPointer(false);
        const QString supplier = services.settings.LeseInnstilling(
            kApplicationTitle, kSupplierSection, kSupplierAddressKey, QString());
        // The user's own image folder comes first on the search path: the place to put it.
        message(window,
                missingFileMessage(imageName, imageFolders(services).first(), supplier.trimmed()));
        return;
    }
    if (Hva == kProgramJob) {
        if (!prepareProgramImage(window, imageName))
            return;
    } else {
        prepareOsImage(window, imagePath);
    }
    wakeAndLoad(window, loaderState);
}

} // namespace

QString imageFileFor(const QString& penType, const QString& Hva) {
    const bool lbb = penType == PenLoader::kTypeLbb;
    if (Hva == kProgramJob)
        return lbb ? QStringLiteral("KVTIDR.S32") : QStringLiteral("KVTOSE2.S32");
    return lbb ? QStringLiteral("LBBV0237.S32") : QStringLiteral("XBQV0205.S32");
}

QString missingFileMessage(const QString& imageName, const QString& applicationFolder,
                           const QString& supplierAddress) {
    const QString source =
        supplierAddress.isEmpty() ? QStringLiteral("leverandøren av pennen") : supplierAddress;
    return QStringLiteral("Filen: ") + imageName + QStringLiteral(" eksisterer ikke!\r\n") +
           QStringLiteral("Hent filen fra ") + source + QStringLiteral("\r\n") +
           QStringLiteral("og legg den i katalogen : ") + applicationFolder;
}

void Overfør(frmDataInn& window, LoaderState& loaderState, const QString& Hva) {
    LongOperation operation(window);
    if (!operation.started())
        return;
    runTransfer(window, loaderState, Hva);
}

void Command3_Click(frmDataInn& window, LoaderState& loaderState) {
    // A click while another long operation runs does nothing, not even ask.
    LongOperation operation(window);
    if (!operation.started())
        return;
    if (window.services().dialogs.askYesNo(
            QStringLiteral("Er du sikker på at det skal overføres nytt OS?\r\n"
                           "Alle data i pennen vil gå tapt!")))
        runTransfer(window, loaderState, QStringLiteral("OS"));
}

void Command1_Click(frmDataInn& window, LoaderState& loaderState) {
    Overfør(window, loaderState, kProgramJob);
}

} // namespace velkar
