#include "shell/PortAndFolder.h"

#include "common/FolderPath.h"
#include "common/LeadingNumber.h"
#include "common/NumberText.h"
#include "common/PortNumber.h"
#include "core/StoredSettings.h"

#include <QDir>
#include <QEvent>
#include <QShortcut>

#include <memory>

namespace velkar {
namespace {

// Lets the user lead `port` to the device the dock sits on (under Wine), from the devices found.
void choosePortDevice(Dialogs& dialogs, PortSetup& setup, qint16 port) {
    const QStringList devices = setup.devices();
    const QString found =
        devices.isEmpty() ? QStringLiteral("ingen") : devices.join(QStringLiteral(", "));
    const QString device =
        dialogs
            .inputBox(QStringLiteral("Enheten dokken sitter på, for eksempel /dev/ttyUSB0.\r\n"
                                     "Funnet her: %1")
                          .arg(found),
                      QStringLiteral("Koble COM%1 til en enhet").arg(port), devices.value(0))
            .trimmed();
    if (device.isEmpty())
        return; // "Avbryt"
    QString error;
    if (setup.map(port, device, error))
        dialogs.message(QStringLiteral("COM%1 går nå til %2.").arg(port).arg(device));
    else
        dialogs.message(QStringLiteral("COM%1 kunne ikke kobles til %2.").arg(port).arg(device) +
                            QStringLiteral("\r\n") + error,
                        Dialogs::Icon::Error);
}

// After a port is accepted for the maker's controls: a warning when they most likely cannot
// open it, and an offer to lead it to the dock's device when it leads nowhere usable.
void adviseOnPort(Dialogs& dialogs, PortSetup& setup, const QString& portText) {
    const std::optional<qint16> port = portFromText(portText);
    if (!port)
        return;
    const QString warning = setup.warning(*port);
    if (!warning.isEmpty())
        dialogs.message(warning);
    if (!setup.canMap())
        return;
    const QString problem = setup.problem(*port);
    if (!problem.isEmpty() &&
        dialogs.askYesNo(problem + QStringLiteral("\r\n\r\nVil du velge nå hvilken enhet COM%1 "
                                                  "skal gå til?")
                                       .arg(*port)))
        choosePortDevice(dialogs, setup, *port);
}

// The port dialog: an accepted entry goes to the store, the Tag of OPL and Label7, in that
// order. Then OPL turns green at once: a port is set now (the dialog accepts no other). For the
// maker's controls the dialog also says where the ports lead, and the new port is looked at.
void changePort(frmDataInn& window) {
    Services& services = window.services();
    QString prompt = QStringLiteral("Angi Port nr.");
    if (services.portSetup && !services.portSetup->dialogNote().isEmpty())
        prompt += QStringLiteral("\r\n\r\n") + services.portSetup->dialogNote();
    const QString answer =
        services.dialogs.inputBox(prompt, QStringLiteral("Endre Port Nr."), window.Label7->text());
    const double port = leadingNumber(answer);
    if (!(port > 0 && port < 30))
        return; // out of range, not a number, or "Avbryt": nothing changes and nothing is said
    const QString text = numberText(port);
    storePort(services.settings, text);
    window.setOplTag(text);
    window.Label7->setText(text);
    window.setOplBackColor(QColor(0, 255, 0));
    if (services.portSetup)
        adviseOnPort(services.dialogs, *services.portSetup, text);
}

// Shows the folder chooser directly below Frame12, with a gap of 50 twips, wherever it stood
// before. The lists keep what the user did in them.
void openFolderChooser(frmDataInn& window) {
    const QRect frame12 = window.twipsGeometry(window.Frame12);
    window.moveTwips(window.Frame13, frame12.x(), frame12.y() + frame12.height() + 50);
    window.Frame13->show();
    window.Frame13->raise();
}

// "OK": the highlighted folder becomes the data folder, shown and stored at once.
void takeHighlightedFolder(frmDataInn& window) {
    const QString folder = folderAsWritten(window.Dir1->highlightedPath());
    if (!folder.isEmpty()) {
        window.Label12->setText(folder);
        storeDataFolder(window.services().settings, folder);
    }
    window.Frame13->hide();
}

// The folder list goes to the chosen drive's current folder, or to its root when that folder
// is gone. A drive that cannot be read leaves the folder list as it was; the drive list goes
// back to the volume of the folder it shows, and the user is told.
void followChosenDrive(frmDataInn& window) {
    const QString root = window.Drive1->currentRoot();
    if (window.Dir1->openFolder(window.Drive1->currentFolderOf(root)) ||
        window.Dir1->openFolder(root))
        return;
    window.Drive1->followFolder(window.Dir1->openFolderPath());
    window.services().dialogs.message(QStringLiteral("Kan ikke lese stasjonen: ") + root);
}

void tellFolderUnreadable(frmDataInn& window, const QString& folder) {
    window.services().dialogs.message(QStringLiteral("Kan ikke åpne mappen: ") + folder);
}

// The lists start on the process's current drive and folder; from then on they keep what the
// user did in them, from one opening of the chooser to the next. The drive list is filled at
// once; reading the folder waits for the chooser's first opening (it is hidden until then, and
// a large folder would slow the start). Gives the folder the folder list starts on.
QString fillDriveList(frmDataInn& window) {
    const QString current = QDir::currentPath();
    window.Drive1->refreshVolumes();
    window.Drive1->followFolder(current);
    return current;
}

// Escape closes the folder chooser as "Avbryt" does, wherever the focus is in the window, while
// the chooser is shown; at other times Escape is left to the controls.
class ChooserEscape final : public QObject {
public:
    explicit ChooserEscape(frmDataInn& window)
        : QObject(window.Frame13), shortcut_(new QShortcut(QKeySequence(Qt::Key_Escape), &window)),
          chooser_(window.Frame13), cancel_(window.Command19) {
        shortcut_->setContext(Qt::WindowShortcut);
        shortcut_->setEnabled(chooser_->isVisible());
        QObject::connect(shortcut_, &QShortcut::activated, cancel_, [this] {
            if (chooser_->isVisible())
                cancel_->click();
        });
        window.Frame13->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Show || event->type() == QEvent::Hide)
            shortcut_->setEnabled(chooser_->isVisible());
        return false;
    }

private:
    // The controls themselves, not the window: they get their last events while the window is
    // being destroyed.
    QShortcut* shortcut_;
    QWidget* chooser_;
    QPushButton* cancel_;
};

void closeChooserOnEscape(frmDataInn& window) {
    new ChooserEscape(window);
}

} // namespace

void connectPortAndFolder(frmDataInn& window) {
    frmDataInn* w = &window;
    const QString startFolder = fillDriveList(window);
    auto folderListFilled = std::make_shared<bool>(false);
    QObject::connect(w, &frmDataInn::Label7_DblClick, w, [w] { changePort(*w); });
    QObject::connect(w->Command17, &QPushButton::clicked, w, [w, startFolder, folderListFilled] {
        if (!*folderListFilled) {
            *folderListFilled = true;
            w->Dir1->openFolder(startFolder);
        }
        openFolderChooser(*w);
    });
    QObject::connect(w->Command18, &QPushButton::clicked, w, [w] { takeHighlightedFolder(*w); });
    QObject::connect(w->Command19, &QPushButton::clicked, w, [w] { w->Frame13->hide(); });
    closeChooserOnEscape(window);
    QObject::connect(w->Drive1, &QComboBox::currentIndexChanged, w, [w, folderListFilled] {
        *folderListFilled = true; // the user's choice of drive decides what the list shows
        followChosenDrive(*w);
    });
    QObject::connect(w->Dir1, &FolderList::folderOpened, w,
                     [w](const QString& folder) { w->Drive1->followFolder(folder); });
    QObject::connect(w->Dir1, &FolderList::folderUnreadable, w,
                     [w](const QString& folder) { tellFolderUnreadable(*w, folder); });
}

} // namespace velkar
