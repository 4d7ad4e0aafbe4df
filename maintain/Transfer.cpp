#include "maintain/Transfer.h"

#include "common/FetchLock.h"
#include "common/FolderPath.h"
#include "common/LeadingNumber.h"
#include "common/PortNumber.h"
#include "core/LongOperation.h"
#include "devices/PenLoader.h"
#include "maintain/IdPrompt.h"
#include "maintain/IdStamp.h"
#include "maintain/ImageFolders.h"
#include "maintain/PenType.h"

#include <algorithm>

namespace velkar {
namespace {

// The loader's status on the event that ends a load.

// The pause before an OS image is woken for, and the one between the wake-up and the load.
constexpr double kOsPauseSeconds = 2.0;
constexpr double kAfterWakeUpPauseSeconds = 1.0;

// Waits up to 10 s after the wake-up for the loader to report "COMPLETE"; the load goes ahead
// without it all the same.
void waitForWakeUp(Services& services, MaintenanceView& view, LoaderState& loaderState) {
    const double start = services.clock.elapsed();
    while (services.clock.elapsed() - start < kLoaderSilenceSeconds) {
        if (loaderState.LasterSvar.toUpper().contains(PenLoader::kAwakeText)) {
            view.loaderStatusChanged(loaderState.LasterSvar, LoaderStatusFrom::Transfer);
            return;
        }
        services.pump.waitPass(start + kLoaderSilenceSeconds);
    }
}

// Follows the load until its final status, or until the loader has been silent for 10 s.
// A percentage is shown only when it changed; one that comes with the final status
// in the same pass is not shown.
void followLoad(Services& services, MaintenanceView& view, const LoaderState& loaderState) {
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
            view.transferProgressChanged(std::clamp<int>(percentShown, 0, 100));
        }
        services.pump.waitPass(loaderState.LasterTid + kLoaderSilenceSeconds);
    }
}

// Wakes the pen, loads the image named by the loader's FileName and gives the window back.
void wakeAndLoad(Services& services, MaintenanceView& view, LoaderState& loaderState) {
    PenLoader& loader = services.penLoader;
    view.enableInput(false);
    loader.WakeUp();
    waitForWakeUp(services, view, loaderState);
    services.pump.pause(kAfterWakeUpPauseSeconds);

    view.loadStarting();
    view.loaderStatusChanged(QStringLiteral("Vennligst vent, pennen initieres."),
                             LoaderStatusFrom::Transfer);
    view.showBusy(true);
    loaderState.LasterStatus = 1;
    loaderState.LasterProsent = 0;
    loader.LoadFile();
    loaderState.LasterTid = services.clock.elapsed();
    followLoad(services, view, loaderState);

    giveWindowBack(view);
    services.pump.processPending();
}

// The program job: asks for the ID and hands the loader a stamped copy of the image. False when
// the transfer ends here; the window and the pointer are then given back.
bool prepareProgramImage(Services& services, View& view, const QString& imageName) {
    const QString penId = OppgiId(services);
    if (penId.isEmpty()) {
        view.showBusy(false);
        return false;
    }
    view.showBusy(true);
    view.enableInput(false);
    services.pump.processPending();
    const StampResult stamped = SettPennId(services, imageName, penId);
    if (!stamped.ok()) {
        giveWindowBack(view);
        services.dialogs.message(stamped.error, Dialogs::Icon::Error);
        return false;
    }
    services.penLoader.setFileName(stamped.copyPath);
    return true;
}

// The OS job: hands the loader the image itself, then pauses without handling any event.
void prepareOsImage(Services& services, const QString& imagePath) {
    services.penLoader.setFileName(imagePath);
    services.pump.pause(kOsPauseSeconds);
}

void runTransfer(Services& services, MaintenanceView& view, LoaderState& loaderState,
                 const QString& Hva, const QString& portText) {
    view.transferProgressChanged(0);
    // A text that is no number counts as 0, and a number beyond 16 bits is no port either.
    const std::optional<qint16> port = portFromText(portText);
    if (leadingNumber(portText) == 0 || !port) {
        services.dialogs.message(QStringLiteral("Com Port Nr. må først settes!"));
        return;
    }
    // The transfer wakes the pen and loads it: not while another copy of the program talks to
    // it. The lock is held to the end of the load.
    FetchLock portLock;
    if (!lockPort(portLock, *port, services.dialogs))
        return;
    removeStampedCopies(stampFolder(services));
    view.showBusy(true);

    const QString penType = FinnOplType(services, view, loaderState, *port);
    if (penType.isEmpty()) {
        view.showBusy(false);
        services.dialogs.message(QStringLiteral("Greide ikke finne OPL typen."));
        return;
    }
    const QString imageName = imageFileFor(penType, Hva);
    const QString imagePath = findImage(services, imageName);
    if (imagePath.isEmpty()) {
        view.showBusy(false);
        const QString supplier = services.settings.LeseInnstilling(
            kApplicationTitle, kSupplierSection, kSupplierAddressKey, QString());
        // The user's own image folder comes first on the search path: the place to put it.
        services.dialogs.message(
            missingFileMessage(imageName, imageFolders(services).first(), supplier.trimmed()));
        return;
    }
    if (Hva == kProgramJob) {
        if (!prepareProgramImage(services, view, imageName))
            return;
    } else {
        prepareOsImage(services, imagePath);
    }
    wakeAndLoad(services, view, loaderState);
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

void Overfør(Services& services, MaintenanceView& view, LoaderState& loaderState,
             const QString& Hva, const QString& portText) {
    LongOperation operation(services);
    if (!operation.started())
        return;
    runTransfer(services, view, loaderState, Hva, portText);
}

void Command3_Click(Services& services, MaintenanceView& view, LoaderState& loaderState,
                    const QString& portText) {
    // A click while another long operation runs does nothing, not even ask.
    LongOperation operation(services);
    if (!operation.started())
        return;
    if (services.dialogs.askYesNo(
            QStringLiteral("Er du sikker på at det skal overføres nytt OS?\r\n"
                           "Alle data i pennen vil gå tapt!")))
        runTransfer(services, view, loaderState, QStringLiteral("OS"), portText);
}

void Command1_Click(Services& services, MaintenanceView& view, LoaderState& loaderState,
                    const QString& portText) {
    Overfør(services, view, loaderState, kProgramJob, portText);
}

} // namespace velkar
