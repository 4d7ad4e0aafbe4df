#include "shell/Startup.h"

#include "common/FolderPath.h"
#include "common/LeadingNumber.h"
#include "core/StoredSettings.h"
#include "shell/Version.h"
#include "shell/WindowPlacement.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>

namespace velkar {
namespace {

const QString kCrLf = QStringLiteral("\r\n");

// Tries to create an empty file in the stored data folder and tells the user when that fails.
// Start-up goes on either way; the fetch checks the folder again each time.
void probeDataFolder(frmDataInn& window, const QString& folder) {
    const QString probe = folder.endsWith(kSeparator)
                              ? folder + QStringLiteral("TestingSQLZLM.txt")
                              : folder + kSeparator + QStringLiteral("TestingSQLZLM.txt");
    QFile file(probe);
    bool written = file.open(QIODevice::WriteOnly | QIODevice::Truncate);
    file.close();
    written = written && file.error() == QFileDevice::NoError && QFileInfo::exists(probe);
    if (!written)
        window.services().dialogs.message(QStringLiteral("Har ikke tilgang til ZLM Mappen: ") +
                                          folder);
    QFile::remove(probe);
}

QString applicationFolder(const frmDataInn& window) {
    const QString folder = window.services().executableFolder;
    return withTrailingSeparator(folder.isEmpty() ? QCoreApplication::applicationDirPath()
                                                  : folder);
}

} // namespace

QString captionWithVersion() {
    return kLayoutCaption + u' ' + QString::number(kVersionMajor) + u'.' +
           QString::number(kVersionMinor) + u'.' + QString::number(kVersionRevision);
}

QString osNote() {
    return QStringList{QStringLiteral("MERK!"),
                       QString(),
                       QStringLiteral("Overføres nytt OS,"),
                       QStringLiteral("vil ALLE data i"),
                       QStringLiteral("Pennen gå tapt!"),
                       QString(),
                       QStringLiteral("Prøv FØRST å overføre"),
                       QStringLiteral("nytt Program til Pennen!"),
                       QString(),
                       QStringLiteral("Overføres nytt OS,"),
                       QStringLiteral("MÅ også nytt Program"),
                       QStringLiteral("overføres!     ")}
        .join(kCrLf);
}

QString programNote() {
    return QStringList{QStringLiteral("Ingen data i pennen vil gå tapt!"),
                       QString(),
                       QStringLiteral("KVT anbefaler at Pennens ID"),
                       QStringLiteral(" settes lik de 4 siste "),
                       QStringLiteral("sifre i pennens Serienummer"),
                       QString(),
                       QStringLiteral("Oppstår det feil ved overføring av "),
                       QStringLiteral("OS eller Programvare, "),
                       QStringLiteral("kan batteriet tas ut av pennen"),
                       QStringLiteral("i ca. 15 sec.,"),
                       QStringLiteral("før overføring prøves på nytt.")}
        .join(kCrLf);
}

void showPortState(frmDataInn& window) {
    const bool portSet = leadingNumber(window.oplTag()) > 0;
    window.setOplBackColor(portSet ? QColor(0, 255, 0) : QColor(255, 0, 0));
    window.Label7->setText(portSet ? window.oplTag() : QString());
}

void Form_Load(frmDataInn& window) {
    SettingsStore& settings = window.services().settings;
    const QString folder = storedDataFolder(settings);
    window.Label12->setText(folder);
    if (!folder.trimmed().isEmpty())
        probeDataFolder(window, folder);

    window.ProgMappe = applicationFolder(window);
    window.SSTab1->setCurrentIndex(0);
    PlasserVindu(window, settings);

    window.setOplTag(storedPort(settings));
    showPortState(window);

    window.setWindowTitle(captionWithVersion());
    window.Label13[0]->setText(osNote());
    window.Label4->setText(programNote());
    window.moveTwips(window.Frame13, 200, 500);
    window.show();
}

} // namespace velkar
