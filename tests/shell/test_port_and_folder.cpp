// The port dialog and the data-folder chooser, driven through the window's own controls.
#include "shell/PortAndFolder.h"
#include "tests/support/CurrentFolder.h"
#include "tests/support/TestMain.h"
#include "tests/support/WindowFixture.h"

#include <QDir>
#include <QStorageInfo>

#include <functional>

using namespace velkar;
using namespace velkar::test;

namespace {

const QString kPortSection = QStringLiteral("DataPenner");
const QString kPortKey = QStringLiteral("OPLPort");
const QString kFolderSection = QStringLiteral("frmDataInn");
const QString kFolderKey = QStringLiteral("ZLMMappe");

// A window with the port and folder handlers connected, on its maintenance page.
frmDataInn& loadConnected(WindowFixture& fixture) {
    frmDataInn& window = fixture.load();
    connectPortAndFolder(window);
    window.SSTab1->setCurrentIndex(1);
    return window;
}

// A folder tree to browse: work/alpha, work/beta/inner. Gives the path of "work".
QString makeWorkFolder(const WindowFixture& fixture) {
    const QString work = fixture.path(QStringLiteral("work"));
    QDir().mkpath(work + QStringLiteral("/alpha"));
    QDir().mkpath(work + QStringLiteral("/beta/inner"));
    return QDir(work).canonicalPath();
}

QStringList listedFor(const QString& open, const QStringList& inside) {
    QStringList paths = foldersAbove(open);
    paths.append(open);
    for (const QString& name : inside)
        paths.append(open + u'/' + name);
    return paths;
}

QPoint entryCentre(const FolderList* list, const QString& path) {
    return list->visualItemRect(list->item(list->rowOf(path))).center();
}

void clickEntry(FolderList* list, const QString& path) {
    QVERIFY(list->rowOf(path) >= 0);
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, entryCentre(list, path));
}

void doubleClickEntry(FolderList* list, const QString& path) {
    QVERIFY(list->rowOf(path) >= 0);
    // As the system delivers a double click: a click, then the double click.
    const QPoint centre = entryCentre(list, path);
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, centre);
    QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, centre);
}

bool near(const QPoint& actual, const QPoint& expected) {
    return (actual - expected).manhattanLength() <= 30; // 1 px = 15 twips at 96 dpi
}

// Calls back when the Tag of a button changes.
class TagWatcher final : public QObject {
public:
    TagWatcher(QObject* button, std::function<void()> onChange) : onChange_(std::move(onChange)) {
        button->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::DynamicPropertyChange &&
            static_cast<QDynamicPropertyChangeEvent*>(event)->propertyName() == "Tag")
            onChange_();
        return false;
    }

private:
    std::function<void()> onChange_;
};

// Calls back when the palette of a control (the back colour of a button) changes.
class PaletteWatcher final : public QObject {
public:
    PaletteWatcher(QObject* control, std::function<void()> onChange)
        : onChange_(std::move(onChange)) {
        control->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::PaletteChange)
            onChange_();
        return false;
    }

private:
    std::function<void()> onChange_;
};

// Ports as a scripted dock sees them: a note, a warning above 9, a problem for the ports named,
// and the mappings asked for.
class ScriptedPortSetup final : public PortSetup {
public:
    QString dialogNote() const override { return note; }
    QString warning(qint16 port) const override {
        return port > 9 ? QStringLiteral("bare COM1 til COM9") : QString();
    }
    QString problem(qint16 port) const override { return problems.value(port); }
    bool canMap() const override { return mappable; }
    QStringList devices() const override { return {"/dev/ttyUSB0", "/dev/ttyS0"}; }
    bool map(qint16 port, const QString& device, QString& error) override {
        mapped << QStringLiteral("COM%1=%2").arg(port).arg(device);
        error = QStringLiteral("reg feilet");
        return mapWorks;
    }

    QString note;
    QMap<int, QString> problems;
    bool mappable = true;
    bool mapWorks = true;
    QStringList mapped;
};

} // namespace

class TestPortAndFolder : public QObject {
    Q_OBJECT
private slots:
    void portDialog_data() {
        QTest::addColumn<QString>("stored");     // port stored before start-up; "" none
        QTest::addColumn<QStringList>("answer"); // no answer stands for "Avbryt"
        QTest::addColumn<QString>("accepted");   // "" when nothing may change
        QTest::newRow("3") << "5" << QStringList{"3"} << "3";
        QTest::newRow("3 with no port set: OPL turns green") << "" << QStringList{"3"} << "3";
        QTest::newRow("0") << "5" << QStringList{"0"} << "";
        QTest::newRow("30") << "5" << QStringList{"30"} << "";
        QTest::newRow("-5") << "5" << QStringList{"-5"} << "";
        QTest::newRow("abc") << "5" << QStringList{"abc"} << "";
        QTest::newRow("empty entry") << "5" << QStringList{""} << "";
        QTest::newRow("Avbryt") << "5" << QStringList{} << "";
        QTest::newRow("29") << "5" << QStringList{"29"} << "29";
        QTest::newRow("blanks around") << "5" << QStringList{" 7 "} << "7";
        QTest::newRow("leading zero") << "5" << QStringList{"07"} << "7";
        QTest::newRow("trailing letter") << "5" << QStringList{"7x"} << "7";
        QTest::newRow("fraction, Norwegian separator") << "5" << QStringList{"2.5"} << "2,5";
        QTest::newRow("fraction to 15 digits, not 6")
            << "5" << QStringList{"2.12345678901234"} << "2,12345678901234";
    }
    void portDialog() {
        QFETCH(QString, stored);
        QFETCH(QStringList, answer);
        QFETCH(QString, accepted);
        WindowFixture fixture;
        if (!stored.isEmpty())
            fixture.store(kPortSection, kPortKey, stored);
        frmDataInn& window = loadConnected(fixture);
        const QString tagBefore = window.oplTag();
        const QString shownBefore = window.Label7->text();
        const QColor colourBefore = window.oplBackColor();
        for (const QString& text : answer)
            fixture.dialogs.inputAnswers.enqueue(text);

        emit window.Label7_DblClick();

        QCOMPARE(fixture.dialogs.shown.size(), 1);
        const ScriptedDialogs::Shown& box = fixture.dialogs.shown.first();
        QCOMPARE(box.kind, QStringLiteral("input"));
        QCOMPARE(box.text, QStringLiteral("Angi Port nr."));
        QCOMPARE(box.title, QStringLiteral("Endre Port Nr."));
        QCOMPARE(box.defaultText, shownBefore);
        const bool changes = !accepted.isEmpty();
        QCOMPARE(fixture.stored(kPortSection, kPortKey),
                 changes ? accepted : (stored.isEmpty() ? QStringLiteral("<none>") : stored));
        QCOMPARE(window.oplTag(), changes ? accepted : tagBefore);
        QCOMPARE(window.Label7->text(), changes ? accepted : shownBefore);
        // An accepted port turns the fetch button green at once.
        QCOMPARE(window.oplBackColor(), changes ? QColor(0, 255, 0) : colourBefore);
    }

    // For the maker's controls the dialog says where ports lead, warns of a port they most
    // likely cannot open, and offers to lead a port that goes nowhere to a device.
    void portDialogForTheMakersControls_data() {
        QTest::addColumn<QString>("entry");
        QTest::addColumn<bool>("mappable");
        QTest::addColumn<QList<bool>>("yesNo");
        QTest::addColumn<QStringList>("deviceAnswer");
        QTest::addColumn<bool>("mapWorks");
        QTest::addColumn<QStringList>("shown"); // after the port box: kind and text
        QTest::addColumn<QStringList>("mapped");
        QTest::newRow("a port that works") << "3" << true << QList<bool>{} << QStringList{} << true
                                           << QStringList{} << QStringList{};
        QTest::newRow("above 9: warned, still taken")
            << "12" << false << QList<bool>{} << QStringList{} << true
            << QStringList{"message bare COM1 til COM9"} << QStringList{};
        QTest::newRow("leads nowhere: mapped to the device chosen")
            << "4" << true << QList<bool>{true} << QStringList{" /dev/ttyUSB0 "} << true
            << QStringList{"yesno COM4 går ingen steder.\r\n\r\nVil du velge nå hvilken enhet "
                           "COM4 skal gå til?",
                           "input Enheten dokken sitter på, for eksempel /dev/ttyUSB0.\r\nFunnet "
                           "her: /dev/ttyUSB0, /dev/ttyS0",
                           "message COM4 går nå til /dev/ttyUSB0."}
            << QStringList{"COM4=/dev/ttyUSB0"};
        QTest::newRow("leads nowhere: the user says no")
            << "4" << true << QList<bool>{false} << QStringList{} << true
            << QStringList{"yesno COM4 går ingen steder.\r\n\r\nVil du velge nå hvilken enhet "
                           "COM4 skal gå til?"}
            << QStringList{};
        QTest::newRow("leads nowhere: no device given")
            << "4" << true << QList<bool>{true} << QStringList{""} << true
            << QStringList{"yesno COM4 går ingen steder.\r\n\r\nVil du velge nå hvilken enhet "
                           "COM4 skal gå til?",
                           "input Enheten dokken sitter på, for eksempel /dev/ttyUSB0.\r\nFunnet "
                           "her: /dev/ttyUSB0, /dev/ttyS0"}
            << QStringList{};
        QTest::newRow("leads nowhere: mapping fails")
            << "4" << true << QList<bool>{true} << QStringList{"/dev/ttyS0"} << false
            << QStringList{"yesno COM4 går ingen steder.\r\n\r\nVil du velge nå hvilken enhet "
                           "COM4 skal gå til?",
                           "input Enheten dokken sitter på, for eksempel /dev/ttyUSB0.\r\nFunnet "
                           "her: /dev/ttyUSB0, /dev/ttyS0",
                           "error COM4 kunne ikke kobles til /dev/ttyS0.\r\nreg feilet"}
            << QStringList{"COM4=/dev/ttyS0"};
        QTest::newRow("natively nothing is mapped")
            << "4" << false << QList<bool>{} << QStringList{} << true << QStringList{}
            << QStringList{};
    }
    void portDialogForTheMakersControls() {
        QFETCH(QString, entry);
        QFETCH(bool, mappable);
        QFETCH(QList<bool>, yesNo);
        QFETCH(QStringList, deviceAnswer);
        QFETCH(bool, mapWorks);
        QFETCH(QStringList, shown);
        QFETCH(QStringList, mapped);
        ScriptedPortSetup ports;
        ports.note = mappable ? QStringLiteral("I Wine: COM1 → /dev/ttyS0") : QString();
        ports.problems.insert(4, QStringLiteral("COM4 går ingen steder."));
        ports.mappable = mappable;
        ports.mapWorks = mapWorks;
        WindowFixture fixture;
        fixture.services.portSetup = &ports;
        frmDataInn& window = loadConnected(fixture);
        fixture.dialogs.inputAnswers.enqueue(entry);
        for (const QString& answer : deviceAnswer)
            fixture.dialogs.inputAnswers.enqueue(answer);
        for (bool answer : yesNo)
            fixture.dialogs.yesNoAnswers.enqueue(answer);

        emit window.Label7_DblClick();

        QVERIFY(!fixture.dialogs.shown.isEmpty());
        QCOMPARE(fixture.dialogs.shown[0].text,
                 mappable ? QStringLiteral("Angi Port nr.\r\n\r\nI Wine: COM1 → /dev/ttyS0")
                          : QStringLiteral("Angi Port nr."));
        QStringList after;
        for (qsizetype i = 1; i < fixture.dialogs.shown.size(); ++i)
            after << fixture.dialogs.shown[i].kind + u' ' + fixture.dialogs.shown[i].text;
        QCOMPARE(after, shown);
        QCOMPARE(ports.mapped, mapped);
        QCOMPARE(window.Label7->text(), entry); // the port is taken whatever follows
        QCOMPARE(fixture.stored(kPortSection, kPortKey), entry);
    }

    void portGoesToTheStoreFirstThenTagThenLabel7() {
        WindowFixture fixture;
        frmDataInn& window = loadConnected(fixture);
        fixture.dialogs.inputAnswers.enqueue(QStringLiteral("4"));
        QString storedWhenTagSet = QStringLiteral("<tag never set>");
        QString shownWhenTagSet;
        QColor colourWhenTagSet;
        TagWatcher watcher(window.OPL, [&] {
            storedWhenTagSet = fixture.stored(kPortSection, kPortKey);
            shownWhenTagSet = window.Label7->text();
            colourWhenTagSet = window.oplBackColor();
        });
        QStringList shownWhenRecoloured;
        PaletteWatcher recoloured(window.OPL,
                                  [&] { shownWhenRecoloured.append(window.Label7->text()); });
        emit window.Label7_DblClick();
        QCOMPARE(storedWhenTagSet, QStringLiteral("4"));
        QCOMPARE(shownWhenTagSet, QString()); // Label7 comes after the Tag
        QCOMPARE(colourWhenTagSet, QColor(255, 0, 0));
        QCOMPARE(shownWhenRecoloured, QStringList{QStringLiteral("4")}); // the colour comes last
        QCOMPARE(window.Label7->text(), QStringLiteral("4"));
        QCOMPARE(window.oplBackColor(), QColor(0, 255, 0));
    }

    void chooserOpensBelowFrame12EachTime() {
        WindowFixture fixture;
        frmDataInn& window = loadConnected(fixture);
        const QRect frame12 = window.twipsGeometry(window.Frame12);
        const QPoint below(frame12.x(), frame12.y() + frame12.height() + 50);
        for (const QPoint elsewhere : {QPoint(3000, 4000), QPoint(0, 0)}) {
            window.moveTwips(window.Frame13, elsewhere.x(), elsewhere.y());
            window.Command17->click();
            QVERIFY(window.Frame13->isVisible());
            QVERIFY(near(window.twipsGeometry(window.Frame13).topLeft(), below));
            QCOMPARE(window.Frame3->children().last(), window.Frame13); // above the others
        }
        window.Command19->click();
        QVERIFY(window.Frame13->isHidden());
        QVERIFY(window.Command4->isVisible()); // what it covered shows again
    }

    void okWithoutTouchingTheListsStoresTheCurrentFolder() {
        WindowFixture fixture;
        const QString work = makeWorkFolder(fixture);
        CurrentFolder current(work);
        frmDataInn& window = loadConnected(fixture);
        window.Command17->click();

        QCOMPARE(window.Dir1->paths(), listedFor(work, {"alpha", "beta"}));
        QCOMPARE(window.Dir1->item(window.Dir1->rowOf(work))->text().trimmed(),
                 QFileInfo(work).fileName());
        QCOMPARE(window.Drive1->currentRoot(), volumeHolding(work, window.Drive1->roots()));
        window.Command18->click();

        QCOMPARE(window.Label12->text(), work);
        QCOMPARE(fixture.stored(kFolderSection, kFolderKey), work);
        QVERIFY(window.Frame13->isHidden());
        QVERIFY(fixture.dialogs.shown.isEmpty());
    }

    void singleClickHighlightsASubfolderForOk() {
        WindowFixture fixture;
        const QString work = makeWorkFolder(fixture);
        CurrentFolder current(work);
        frmDataInn& window = loadConnected(fixture);
        window.Command17->click();

        clickEntry(window.Dir1, work + QStringLiteral("/alpha"));
        QCOMPARE(window.Dir1->openFolderPath(), work); // a single click opens nothing
        window.Command18->click();

        QCOMPARE(window.Label12->text(), work + QStringLiteral("/alpha"));
        QCOMPARE(fixture.stored(kFolderSection, kFolderKey), work + QStringLiteral("/alpha"));
    }

    void doubleClickOpensAFolder() {
        WindowFixture fixture;
        const QString work = makeWorkFolder(fixture);
        CurrentFolder current(work);
        frmDataInn& window = loadConnected(fixture);
        window.Command17->click();
        const QString beta = work + QStringLiteral("/beta");

        doubleClickEntry(window.Dir1, beta);
        QCOMPARE(window.Dir1->openFolderPath(), beta);
        QCOMPARE(window.Dir1->paths(), listedFor(beta, {"inner"}));
        QCOMPARE(window.Dir1->highlightedPath(), beta);

        // An ancestor opens the same way: back up to the root.
        doubleClickEntry(window.Dir1, QStringLiteral("/"));
        QCOMPARE(window.Dir1->openFolderPath(), QStringLiteral("/"));
        QCOMPARE(window.Dir1->pathAt(0), QStringLiteral("/"));
        QVERIFY(window.Dir1->rowOf(QStringLiteral("/tmp")) > 0);
        for (const QString& inside : window.Dir1->paths().mid(1))
            QCOMPARE(QFileInfo(inside).path(), QStringLiteral("/"));
        window.Command18->click();
        QCOMPARE(fixture.stored(kFolderSection, kFolderKey), QStringLiteral("/"));
    }

    void avbrytAfterBrowsingKeepsTheBrowsedFolderOnly() {
        WindowFixture fixture;
        const QString work = makeWorkFolder(fixture);
        CurrentFolder current(work);
        fixture.store(kFolderSection, kFolderKey, QStringLiteral("/data/old"));
        frmDataInn& window = loadConnected(fixture);
        window.Command17->click();
        const QString beta = work + QStringLiteral("/beta");
        doubleClickEntry(window.Dir1, beta);
        clickEntry(window.Dir1, beta + QStringLiteral("/inner"));

        window.Command19->click();
        QVERIFY(window.Frame13->isHidden());
        QCOMPARE(window.Label12->text(), QStringLiteral("/data/old"));
        QCOMPARE(fixture.stored(kFolderSection, kFolderKey), QStringLiteral("/data/old"));

        window.Command17->click();
        QCOMPARE(window.Dir1->openFolderPath(), beta);
        QCOMPARE(window.Dir1->highlightedPath(), beta + QStringLiteral("/inner"));
    }

    void aFolderRemovedBeforeOpeningLeavesTheList() {
        WindowFixture fixture;
        const QString work = makeWorkFolder(fixture);
        CurrentFolder current(work);
        frmDataInn& window = loadConnected(fixture);
        window.Command17->click();
        const QStringList listed = window.Dir1->paths();
        const QString alpha = work + QStringLiteral("/alpha");
        QVERIFY(QDir(alpha).removeRecursively());

        doubleClickEntry(window.Dir1, alpha);

        QCOMPARE(window.Dir1->openFolderPath(), work);
        QCOMPARE(window.Dir1->paths(), listed);
        QCOMPARE(fixture.dialogs.texts(),
                 QStringList{QStringLiteral("Kan ikke åpne mappen: ") + alpha});
        // The program goes on: the open folder can still be taken.
        clickEntry(window.Dir1, work);
        window.Command18->click();
        QCOMPARE(fixture.stored(kFolderSection, kFolderKey), work);
    }

    void theFolderListFollowsTheChosenDrive() {
        WindowFixture fixture;
        const QString work = makeWorkFolder(fixture);
        CurrentFolder current(work);
        frmDataInn& window = loadConnected(fixture);
        const QString home = window.Drive1->currentRoot();
        // Stand-ins for a second medium: one that is there, one unplugged since the list was made.
        const QString stick =
            QDir(fixture.path(QString())).canonicalPath() + QStringLiteral("/stick");
        QDir().mkpath(stick + QStringLiteral("/photos"));
        window.Drive1->addItem(stick, stick);
        window.Drive1->addItem(QStringLiteral("/gone"), QStringLiteral("/gone/volume"));
        window.Command17->click();

        window.Drive1->setCurrentIndex(window.Drive1->findData(stick));
        QCOMPARE(window.Dir1->openFolderPath(), stick);
        QCOMPARE(window.Dir1->paths(), listedFor(stick, {"photos"}));

        // Back on the first drive, the folder list shows that drive's current folder again.
        window.Drive1->setCurrentIndex(window.Drive1->findData(home));
        QCOMPARE(window.Dir1->openFolderPath(), work);

        // A drive that cannot be read: the lists stay on the folder they showed.
        const QStringList listed = window.Dir1->paths();
        window.Drive1->setCurrentIndex(window.Drive1->findData(QStringLiteral("/gone/volume")));
        QCOMPARE(window.Dir1->paths(), listed);
        QCOMPARE(window.Drive1->currentRoot(), home);
        QCOMPARE(fixture.dialogs.texts(),
                 QStringList{QStringLiteral("Kan ikke lese stasjonen: /gone/volume")});
        window.Command18->click();
        QCOMPARE(fixture.stored(kFolderSection, kFolderKey), work);
    }

    void okWithNothingListedStoresNothing() {
        WindowFixture fixture;
        fixture.store(kFolderSection, kFolderKey, QStringLiteral("/data/old"));
        const QString work = makeWorkFolder(fixture);
        CurrentFolder current(work);
        // The process's current folder is gone before the lists are filled.
        QVERIFY(QDir(work).removeRecursively());
        frmDataInn& window = loadConnected(fixture);
        window.Command17->click();
        QCOMPARE(window.Dir1->count(), 0);

        window.Command18->click();
        QVERIFY(window.Frame13->isHidden());
        QCOMPARE(window.Label12->text(), QStringLiteral("/data/old"));
        QCOMPARE(fixture.stored(kFolderSection, kFolderKey), QStringLiteral("/data/old"));
    }

    void driveListOnThisMachine() {
        WindowFixture fixture;
        frmDataInn& window = loadConnected(fixture);
        const QStringList roots = window.Drive1->roots();
        QCOMPARE(roots.value(0), QStringLiteral("/"));
        const QList<QByteArray> pseudo{"proc",   "sysfs",    "tmpfs",      "cgroup", "cgroup2",
                                       "devpts", "devtmpfs", "securityfs", "mqueue"};
        for (const QString& root : roots.mid(1)) {
            QVERIFY2(!pseudo.contains(QStorageInfo(root).fileSystemType()), qPrintable(root));
            QVERIFY2(QFileInfo(root).isDir(), qPrintable(root));
        }
    }

    void choosableVolumes_data() {
        QTest::addColumn<QString>("root");
        QTest::addColumn<QByteArray>("type");
        QTest::addColumn<bool>("isFolder");
        QTest::addColumn<bool>("choosable");
        QTest::newRow("root, even as a container layer")
            << "/" << QByteArray("overlay") << true << true;
        QTest::newRow("home partition") << "/home" << QByteArray("ext4") << true << true;
        QTest::newRow("USB stick") << "/media/ola/USB" << QByteArray("vfat") << true << true;
        QTest::newRow("USB stick under /run/media")
            << "/run/media/ola/KORT" << QByteArray("exfat") << true << true;
        QTest::newRow("network share") << "/mnt/felles" << QByteArray("cifs") << true << true;
        QTest::newRow("proc") << "/proc" << QByteArray("proc") << true << false;
        QTest::newRow("sysfs") << "/sys" << QByteArray("sysfs") << true << false;
        QTest::newRow("cgroup") << "/sys/fs/cgroup/cpu" << QByteArray("cgroup") << true << false;
        QTest::newRow("run folder") << "/run/user/1000" << QByteArray("tmpfs") << true << false;
        QTest::newRow("shared memory") << "/dev/shm" << QByteArray("tmpfs") << true << false;
        QTest::newRow("package image") << "/snap/core/1" << QByteArray("squashfs") << true << false;
        QTest::newRow("real file system in a system folder")
            << "/run/foo" << QByteArray("ext4") << true << false;
        QTest::newRow("a file mounted in place")
            << "/etc/hosts" << QByteArray("ext4") << false << false;
    }
    void choosableVolumes() {
        QFETCH(QString, root);
        QFETCH(QByteArray, type);
        QFETCH(bool, isFolder);
        QFETCH(bool, choosable);
        QCOMPARE(isChoosableVolume({root, type, {}, isFolder}), choosable);
        const QList<MountedVolume> listed = velkar::choosableVolumes({{root, type, {}, isFolder}});
        QCOMPARE(listed.first().rootPath, QStringLiteral("/")); // always there, always first
        QCOMPARE(listed.size(), root == QStringLiteral("/") || !choosable ? 1 : 2);
    }

    void volumeHoldingAFolder_data() {
        QTest::addColumn<QString>("folder");
        QTest::addColumn<QString>("holder");
        QTest::newRow("on the stick") << "/media/usb/data"
                                      << "/media/usb";
        QTest::newRow("the stick itself") << "/media/usb"
                                          << "/media/usb";
        QTest::newRow("same beginning, other folder") << "/media/usb2/data"
                                                      << "/";
        QTest::newRow("nested mount") << "/home/ola/nas/x"
                                      << "/home/ola/nas";
        QTest::newRow("root") << "/"
                              << "/";
    }
    void volumeHoldingAFolder() {
        QFETCH(QString, folder);
        QFETCH(QString, holder);
        const QStringList roots{"/", "/home", "/media/usb", "/home/ola/nas"};
        QCOMPARE(volumeHolding(folder, roots), holder);
    }

    void settingsTakeEffectAndSurviveARestart() {
        WindowFixture fixture;
        const QString work = makeWorkFolder(fixture);
        CurrentFolder current(work);
        {
            frmDataInn& window = loadConnected(fixture);
            fixture.dialogs.inputAnswers.enqueue(QStringLiteral("7"));
            emit window.Label7_DblClick();
            window.Command17->click();
            clickEntry(window.Dir1, work + QStringLiteral("/beta"));
            window.Command18->click();
            // At once, where the fetch and the transfer read them.
            QCOMPARE(window.oplTag(), QStringLiteral("7"));
            QCOMPARE(window.Label7->text(), QStringLiteral("7"));
            QCOMPARE(window.Label12->text(), work + QStringLiteral("/beta"));
        }
        frmDataInn& next = fixture.load();
        QCOMPARE(next.Label12->text(), work + QStringLiteral("/beta"));
        QCOMPARE(next.oplTag(), QStringLiteral("7"));
        QCOMPARE(next.Label7->text(), QStringLiteral("7"));
        QCOMPARE(next.oplBackColor(), QColor(0, 255, 0));
    }
};

VELKAR_TEST_MAIN(TestPortAndFolder)
#include "test_port_and_folder.moc"
