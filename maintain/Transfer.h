#pragma once

#include "core/Services.h"
#include "maintain/LoaderState.h"
#include "maintain/MaintenanceView.h"

#include <QString>

namespace velkar {

// Where the user can get the image files: the setting Adresse in the section Leverandør, which the
// missing-file message names. Without it the message names the pen's supplier.
inline const QString kSupplierSection = QStringLiteral("Leverandør");
inline const QString kSupplierAddressKey = QStringLiteral("Adresse");

// The job "Program" loads the program image stamped with a pen ID; any other job (the OS
// button passes "OS") loads the OS image.
inline const QString kProgramJob = QStringLiteral("Program");

// The image file for a pen type ("LBB" or "XBQ") and a job.
QString imageFileFor(const QString& penType, const QString& Hva);

// The three lines that tell the user an image file is missing and where to get it: from
// `supplierAddress`, or from the pen's supplier when it is empty.
QString missingFileMessage(const QString& imageName, const QString& applicationFolder,
                           const QString& supplierAddress);

// Loads the image for the job `Hva` into the pen: finds the pen's type, chooses the image,
// stamps a pen ID into a copy of a program image, wakes the pen, starts the load and follows its
// progress until the loader reports the end or falls silent for 10 s. Does nothing while another
// long operation runs; touches nothing but the progress, after telling the user, while another
// copy of the program uses the dock. `portText` is the port as the maintenance page shows it.
void Overfør(Services& services, MaintenanceView& view, LoaderState& loaderState,
             const QString& Hva, const QString& portText);

// "Overfør  OS": asks first, since a new OS wipes the pen's data.
void Command3_Click(Services& services, MaintenanceView& view, LoaderState& loaderState,
                    const QString& portText);
// "Overfør Program".
void Command1_Click(Services& services, MaintenanceView& view, LoaderState& loaderState,
                    const QString& portText);

// How long the wake-up wait and the load wait wait for the loader, in seconds.
inline constexpr double kLoaderSilenceSeconds = 10.0;

} // namespace velkar
