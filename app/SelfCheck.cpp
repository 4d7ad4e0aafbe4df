/*
 * Works through what a fetch needs and gives each finding back as a line with a status, what was
 * found and, where something is wrong, a remedy. The port text comes first because its parsed
 * number feeds both the folder's locks and the dock check. The folder check calls the fetch's own
 * routines with dialogs that keep their texts, so what a user would have read in a box becomes the
 * remedy of a line. Image checks come last and depend on neither port nor folder.
 */
#include "app/SelfCheck.h"

#include "app/DockCheck.h"
#include "collect/DataFetch.h"
#include "collect/FetchLocks.h"
#include "collect/FetchTexts.h"
#include "common/FileSystem.h"
#include "common/FolderPath.h"
#include "common/PortNumber.h"
#include "common/StableStorage.h"
#include "devices/PenLoader.h"
#include "maintain/ImageFolders.h"
#include "maintain/Transfer.h"

#include <QDir>
#include <QFileInfo>
#include <QLocale>

#include <optional>

namespace velkar {
namespace {

using Status = CheckLine::Status;

using check::fault;
using check::KeptDialogs;
using check::ok;
using check::warning;

// An empty answer from portFaultText is what counts as valid here.
CheckLine checkPort(const QString& portText) {
    const QString name = QStringLiteral("Port");
    if (const QString text = portFaultText(portText); !text.isEmpty())
        return fault(name,
                     portText.isEmpty() ? QStringLiteral("ingen port er satt")
                                        : QStringLiteral("«%1»").arg(portText),
                     text);
    // The dereference relies on portFaultText finding no fault only in texts that portFromText can
    // parse; keep the two in step.
    return ok(name, QStringLiteral("COM%1").arg(*portFromText(portText)));
}

// The locale is fixed, so the figure reads the same on any system: 1536 bytes give 1,50 KiB, with
// a decimal comma.
QString freeSpaceText(qint64 bytes) {
    return QLocale(QLocale::NorwegianBokmal).formattedDataSize(bytes) + QStringLiteral(" ledig");
}

// The room left in the data folder; nothing when the system cannot tell.
std::optional<CheckLine> checkFreeSpace(const QString& folder) {
    const QString name = QStringLiteral("Ledig plass");
    const std::optional<qint64> free = fs::freeBytes(folder);
    if (!free)
        return std::nullopt;
    // Exactly the limit still passes. Too little room is a warning, not a fault.
    if (*free < kFolderFullBelowBytes)
        return warning(name, freeSpaceText(*free), fullFolderText());
    return ok(name, freeSpaceText(*free));
}

// Shared by the three outcomes in checkDataFolder that report on the file system, so that the line
// has one name however it ends.
const QString kFileSystem = QStringLiteral("Filsystem");

// "lokal (ext4)", "nettverk (cifs)".
QString fileSystemText(const QString& folder) {
    const fs::FileSystemKind kind = fs::fileSystemOf(folder);
    return QStringLiteral("%1 (%2)").arg(
        kind.network ? QStringLiteral("nettverk") : QStringLiteral("lokal"), kind.type);
}

// The data folder as the fetch meets it: its locks (no other fetch may hold them), the write
// check, and the locks that must hold after it; then its file system and free space. The locks
// go when the check ends.
QList<CheckLine> checkDataFolder(Services& services, const QString& folder,
                                 std::optional<qint16> port) {
    QList<CheckLine> lines;
    const QString name = QStringLiteral("Datamappe");
    if (folder.trimmed().isEmpty()) {
        lines << fault(name, QStringLiteral("ingen er valgt"), noDataFolderText());
        return lines;
    }
    // The copy of the services sends its messages to `kept`, which is declared first and so
    // outlives it.
    KeptDialogs kept;
    Services quiet = withDialogs(services, kept);
    FetchLocks locks;
    const QString locksName = QStringLiteral("Annen henting");
    // A port that failed its own check arrives as nothing and is passed as 0, so the folder is
    // still examined. No value back means that the locks are held.
    if (const auto stop = lockFolderAndPort(kept, folder, port.value_or(0), locks)) {
        if (*stop == FetchOutcome::Kind::Busy)
            lines << fault(locksName, QStringLiteral("mappen eller porten er i bruk"), kept.take());
        else // its file system cannot keep the other workstations out
            lines << fault(kFileSystem, fileSystemText(folder), kept.take());
        // Stopping here keeps the write check out of a folder whose locks were not obtained.
        return lines;
    }
    // SjekkMappen answers through this state: MappeNektet for a refusal, DataMappe for the folder
    // that the lines below use instead of the argument.
    FetchState fetch;
    SjekkMappen(quiet, folder, fetch);
    if (fetch.MappeNektet) {
        lines << fault(name, folder, kept.take());
        return lines;
    }
    lines << ok(name, QStringLiteral("%1 kan skrives").arg(fetch.DataMappe));
    const QString fileSystem = fileSystemText(fetch.DataMappe);
    // Asked only after the write check. A fault here does not end the checks: the lines on other
    // fetches and free space still follow.
    if (folderLocksHeld(kept, fetch.DataMappe, locks))
        lines << fault(kFileSystem, fileSystem, kept.take());
    else
        lines << ok(kFileSystem, fileSystem + QStringLiteral("; låsen mot andre maskiner holder"));
    lines << ok(locksName, QStringLiteral("ingen annen henting bruker mappen eller porten"));
    if (const std::optional<CheckLine> space = checkFreeSpace(fetch.DataMappe))
        lines << *space;
    return lines;
}

// The images the maintenance page loads, for each pen type and job.
QList<CheckLine> checkImages(Services& services) {
    QList<CheckLine> lines;
    const QString supplier =
        services.settings
            .LeseInnstilling(kApplicationTitle, kSupplierSection, kSupplierAddressKey, QString())
            .trimmed();
    for (const QString& type : {PenLoader::kTypeXbq, PenLoader::kTypeLbb}) {
        // Two pen types by two jobs give four lines, found or not.
        for (const QString& job : {QStringLiteral("OS"), kProgramJob}) {
            const QString image = imageFileFor(type, job);
            const QString path = findImage(services, image);
            const QString name = QStringLiteral("Bilde %1").arg(image);
            // A missing image is a warning. The message names the first image folder, so
            // imageFolders must return at least one.
            if (path.isEmpty())
                lines << warning(
                    name, QStringLiteral("mangler"),
                    missingFileMessage(image, imageFolders(services).first(), supplier));
            else
                lines << ok(name, QDir::toNativeSeparators(path));
        }
    }
    return lines;
}

} // namespace

QString noDataFolderText() {
    return QStringLiteral("Ingen datamappe er valgt. Velg den i vinduet, på siden «Vedlikehold "
                          "OPL9725», eller gi den med --mappe.");
}

QString statusWord(CheckLine::Status status) {
    // With no default case, compilers can warn when a new status lacks a word. Ok leaves the
    // switch for the return at the end.
    switch (status) {
    case Status::Ok:
        break;
    case Status::Warning:
        return QStringLiteral("advarsel");
    case Status::Fault:
        return QStringLiteral("feil");
    }
    return QStringLiteral("ok");
}

QList<CheckLine> runSelfCheck(Services& services, const SelfCheckInput& input) {
    QList<CheckLine> lines;
    lines << checkPort(input.portText);
    // Reads the port's line while it is still the last one, so this must come before any other
    // line is added.
    const std::optional<qint16> port =
        lines.last().status == Status::Ok ? portFromText(input.portText) : std::nullopt;
    lines << checkDataFolder(services, input.dataFolder, port);
    if (input.dockOptions)
        lines << checkDock(*input.dockOptions, port);
    else
        lines << ok(QStringLiteral("Dokk"), QStringLiteral("den virtuelle pennen"));
    lines << checkImages(services);
    return lines;
}

} // namespace velkar
