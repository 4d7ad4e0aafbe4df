// The maker's controls behind the real window: a whole fetch through the scripted fake dock
// host on virtual time, the fetch when the dock fails, and the program's choice of dock.
#include "app/DockFaultText.h"
#include "app/DockStatus.h"
#include "app/PortTexts.h"
#include "app/Program.h"
#include "collect/DataFetch.h"
#include "devices/controls/ControlsDock.h"
#include "shell/Handlers.h"
#include "tests/support/CurrentFolder.h"
#include "tests/support/ProgramTexts.h"
#include "tests/support/TestMain.h"
#include "tests/support/WindowFixture.h"

#include <QDir>
#include <QFile>

#include <memory>
#include <optional>

using namespace velkar;
using namespace velkar::test;

namespace {

// The leading 0042 is what the whole fetch must bring out again, in Label5[3] and at the end of
// the stored file's name.
const QString kPenFileLine = QStringLiteral("0042i LBB V02.37 25.10.2017 13:53:51");

// A loaded window on virtual time whose devices are the maker's controls in the fake host.
struct ControlsFetch {
    // Builds from the inside out: the script first, then the dock that runs it, then the services
    // that take the dock's link and loader, and last the window that takes the services. Each step
    // uses the one before, so the order can't be changed freely.
    explicit ControlsFetch(const QString& script,
                           const std::function<void(dock::DockOptions&)>& tweak = {}) {
        QDir().mkpath(dataFolder());
        QDir().mkpath(workFolder());
        QFile file(base.path(QStringLiteral("script")));
        if (!file.open(QIODevice::WriteOnly))
            qFatal("cannot write the script");
        // The folder keeps its trailing slash through the conversion, because the fetch hands it
        // to the control in that form and the script's <hostdata> answer has to look the same.
        const QString hostData = QString::fromUtf8(dock::encodeText(
            dock::toHostPath(dataFolder() + u'/', dock::PathStyle::underWine(QString()))));
        // Both values go in through a single arg call, so a percent sequence inside the script,
        // such as Type%20mismatch, isn't taken for a place marker. The replacements work on a
        // copy, since script is const, and <data> can't match inside <hostdata> because of its
        // opening bracket.
        file.write(QStringLiteral("log %1\n%2\n")
                       .arg(logPath(), QString(script)
                                           .replace(QStringLiteral("<data>"), dataFolder())
                                           .replace(QStringLiteral("<hostdata>"), hostData))
                       .toUtf8());
        // Closing flushes the script to disk before any host process can be started to read it.
        file.close();
        dock::DockOptions options;
        options.hostProgram = QStringLiteral(VELKAR_FAKE_DOCK_HOST);
        options.hostArguments = {file.fileName()};
        options.paths = dock::PathStyle::underWine(base.path(QStringLiteral("prefix")));
        options.helloLimitMs = options.silenceLimitMs = 3000;
        options.faultText = dockFaultText; // the program's texts
        options.activityText = dockActivityText;
        options.portTexts = portTexts();
        // Runs after the defaults and before the dock is built, so a test can override any option.
        // An empty std::function must be skipped, as calling it throws.
        if (tweak)
            tweak(options);
        controls = std::make_unique<ControlsDock>(base.dialogs, options);
        services.emplace(Services{base.time, base.time, base.dialogs, base.settings, controls->link,
                                  controls->loader, base.services.executableFolder});
        window = std::make_unique<frmDataInn>(*services);
        // The host gets the address of a flag that lives inside services, so services has to
        // outlive the host. The destructor sees to that.
        controls->host.setOperationFlag(&services->longOperationRunning);
        // The data folder and the OPL tag are set after the load, so that the test's values are
        // the ones in force when the button is clicked.
        Form_Load(*window);
        window->Label12->setText(dataFolder());
        window->setOplTag(QStringLiteral("3"));
        connectDataFetch(*window);
    }
    // Without the explicit resets the members would go in reverse order of declaration: window,
    // services, controls. The host would then outlive the flag it points to. Here the window goes
    // first, then the dock, and services last.
    ~ControlsFetch() {
        window.reset();
        controls.reset();
    }

    QString dataFolder() const { return base.path(QStringLiteral("data")); }
    QString workFolder() const { return base.path(QStringLiteral("work")); }
    QString logPath() const { return base.path(QStringLiteral("requests.log")); }
    // Reads back what the fake host logged, without each line's first field: "7 call 2 9" would
    // become "call 2 9". The list is empty if the log can't be opened, for instance because no
    // host ran.
    QStringList requests() const {
        QFile file(logPath());
        if (!file.open(QIODevice::ReadOnly))
            return {};
        QStringList lines;
        for (const QString& line :
             QString::fromUtf8(file.readAll()).split(u'\n', Qt::SkipEmptyParts))
            lines << line.section(u' ', 1); // without the id
        return lines;
    }
    // A failing QVERIFY returns from this helper only. The test is marked as failed, but the
    // caller goes on with its next line.
    void checkGivenBack() const {
        QVERIFY(window->isEnabled());
        QVERIFY(!window->isBusyPointer());
        QVERIFY(window->Label9->text().isEmpty());
    }

    // Declared first and so destroyed last: the dock, the services and the window all use its
    // dialogs, time or settings.
    WindowFixture base;
    std::unique_ptr<ControlsDock> controls;
    std::optional<Services> services;
    std::unique_ptr<frmDataInn> window;
};

} // namespace

// Qt Test runs each private slot as a test. A slot with a _data partner runs once for each row
// that the partner adds.
class TestControlsWindow : public QObject {
    Q_OBJECT
private slots:
    void wholeFetchThroughTheHost();
    void fetchWhenTheDockFails_data();
    void fetchWhenTheDockFails();
    void theProgramChoosesItsDock_data();
    void theProgramChoosesItsDock();
    void theWindowShowsWhatTheDockIsDoing();
};

void TestControlsWindow::wholeFetchThroughTheHost() {
    // The control writes the file into the folder it was given (as the host sees it), reports
    // progress and completion inside the receive, and gives the folder back.
    ControlsFetch f(QStringLiteral("on call 1 10 => write <data>/PLDATA.OPL %1 | "
                                   "say ev 1 1 TransferProgress i4:0 i2:60 i4:0 | "
                                   "say ev 1 2 TransferStatus i2:1000 str:Ferdig i4:0 i4:0 | "
                                   "ok i2:1 1=str:<hostdata>\n")
                        .arg(kPenFileLine));
    // Must come before the click: the host's first log line is expected to name this folder as its
    // working folder, and OK.txt is expected here too.
    CurrentFolder cwd(f.workFolder());

    // The click returns only when the fetch is over, so the results are checked straight away
    // without waiting.
    f.window->OPL->click();

    QCOMPARE(f.base.dialogs.texts(), QStringList{kFetched});
    f.checkGivenBack();
    QCOMPARE(f.window->Label5[3]->text(), QStringLiteral("0042"));
    // Sorting by name puts "LPO ..." before "OPL.log", which is what makes the indexes below
    // dependable.
    const QStringList data = QDir(f.dataFolder()).entryList(QDir::Files, QDir::Name);
    // Exactly two files also proves that nothing is left under the received name PLDATA.OPL.
    QCOMPARE(data.size(), 2);
    QVERIFY2(data[0].startsWith(QStringLiteral("LPO ")) &&
                 data[0].endsWith(QStringLiteral(" 0042")),
             qPrintable(data.join(u',')));
    QCOMPARE(data[1], QStringLiteral("OPL.log"));
    QVERIFY(QFile::exists(f.workFolder() + QStringLiteral("/OK.txt")));

    const QStringList requests = f.requests();
    // The process reports its folder with symbolic links resolved, hence canonicalPath for the
    // expected side.
    QCOMPARE(requests.first(),
             QStringLiteral("cwd=%1 WINEDEBUG=-all").arg(QDir(f.workFolder()).canonicalPath()));
    const QString hostFolder = QString::fromUtf8(dock::encodeText(
        dock::toHostPath(f.dataFolder() + u'/', f.controls->host.options().paths)));
    // Skips the working folder line and the ten requests after it. As mid runs to the end of the
    // list, an extra request after the last one fails too. Values are compared with their type
    // prefix, so i4:3 in place of i2:3 would not pass.
    QCOMPARE(requests.mid(11), (QStringList{
                                   "create LoadDllLib_1_1Ctl.LoadDll",
                                   "put 2 1 i2:3",
                                   "call 2 9",
                                   "call 1 10 i4:1 ref-str:" + hostFolder + " str:&&&&&&",
                                   "put 1 7 i4:3000",
                                   "call 1 11 strs:,OK.txt str:&&&&&&",
                               }));
}

// Each row pairs the dock's own message with the fetch's. The four failing rows differ in the
// number the fetch reports, from -1 to -4, by how far the dock got. Column names and types must
// match the QFETCH lines.
void TestControlsWindow::fetchWhenTheDockFails_data() {
    QTest::addColumn<QString>("script"); // <data> stands for the data folder
    QTest::addColumn<bool>("hostMissing");
    QTest::addColumn<QString>("dockMessage");
    QTest::addColumn<QString>("fetchMessage");
    QTest::addColumn<bool>("fileKept");

    QTest::newRow("host missing") << "" << true << "Finner ikke dokkprogrammet velkar-dock.exe"
                                  << "Feil i Kommunikasjon med Penn! (Feil nr: -1)" << false;
    // 80040154 is COM's code for a class that isn't registered, which the dock's text turns into
    // "ikke installert".
    QTest::newRow("pen link not registered")
        << "on create NETOLibCtl.NetoCtl => error 80040154 x" << false
        << "Pennens styringsprogram (NETOLibCtl.NetoCtl) er ikke installert"
        << "Feil i Kommunikasjon med Penn! (Feil nr: -2)" << false;
    // Spaces separate the fields of a script line, so the space within the error text is written
    // %20.
    QTest::newRow("pen link refuses the receive")
        << "on call 1 10 => error 80020005 Type%20mismatch" << false
        << "Pennens styringsprogram avviste kallet ReceiveFiles"
        << "Feil i Kommunikasjon med Penn! (Feil nr: -3)" << false;
    // The file is written before the host exits, so it must survive the failure. The exit code 5
    // comes back in the dock's message.
    QTest::newRow("host dies after the file came")
        << "on call 1 10 => write <data>/PLDATA.OPL " + kPenFileLine + " | exit 5" << false
        << "Forbindelsen med dokkprogrammet ble brutt (dokkprogrammet avsluttet med kode 5)"
        << "Feil i Kommunikasjon med Penn! (Feil nr: -4)" << true;
    // The fetch reads nothing of the loader's answers: it goes on without the loader.
    QTest::newRow("pen loader not registered")
        << "on create LoadDllLib_1_1Ctl.LoadDll => error 80040154 x\n"
           "on call 1 10 => write <data>/PLDATA.OPL " +
               kPenFileLine +
               " | say ev 1 2 TransferStatus i2:1000 str:Ferdig i4:0 i4:0 | ok i2:1\n"
        << false << "Pennens styringsprogram (LoadDllLib_1_1Ctl.LoadDll) er ikke installert"
        << kFetched << false;
}

void TestControlsWindow::fetchWhenTheDockFails() {
    QFETCH(QString, script);
    QFETCH(bool, hostMissing);
    QFETCH(QString, dockMessage);
    QFETCH(QString, fetchMessage);
    QFETCH(bool, fileKept);
    // Capturing by reference is fine here, since the constructor calls the function before it
    // returns.
    ControlsFetch f(script, [&](dock::DockOptions& o) {
        if (hostMissing)
            o.hostProgram = QStringLiteral("/nowhere/velkar-dock.exe");
    });
    CurrentFolder cwd(f.workFolder());

    f.window->OPL->click();
    // The dock's message may arrive after the click has returned, so this runs the event loop
    // until both are there.
    QTRY_COMPARE(f.base.dialogs.shown.size(), 2);
    // Gives a surplus third message time to show up before the count is checked again.
    QTest::qWait(50);
    QCOMPARE(f.base.dialogs.shown.size(), 2); // the dock's fault once, the fetch's own message
    const QStringList texts = f.base.dialogs.texts();
    // The two messages may come in either order. If the dock's is texts[1], dock is 1 and the
    // fetch's is texts[1 - 1], that is texts[0]. If neither fits, dock is also 1 and the next
    // check fails, printing both.
    const qsizetype dock = texts[0].startsWith(dockMessage) ? 0 : 1;
    QVERIFY2(texts[dock].startsWith(dockMessage), qPrintable(texts.join(u'\n')));
    QCOMPARE(f.base.dialogs.shown[dock].kind, QStringLiteral("error"));
    QCOMPARE(texts[1 - dock], fetchMessage);
    f.checkGivenBack();
    // The file must be alone and still under its received name: not renamed, and with no OPL.log
    // beside it.
    if (fileKept)
        QCOMPARE(QDir(f.dataFolder()).entryList(QDir::Files), QStringList{"PLDATA.OPL"});
}

void TestControlsWindow::theProgramChoosesItsDock_data() {
    QTest::addColumn<QString>("environment");
    QTest::addColumn<QString>("setting");
    QTest::addColumn<QString>("link");
    QTest::newRow("by default the maker's controls") << ""
                                                     << ""
                                                     << "velkar::ControlsPenLink";
    QTest::newRow("VELKAR_DOCK=virtual") << "virtual"
                                         << ""
                                         << "velkar::VirtualPenLink";
    QTest::newRow("[Dokk] Type=controls") << ""
                                          << "controls"
                                          << "velkar::ControlsPenLink";
    // Both sources are given and disagree, so this row settles that the environment wins.
    QTest::newRow("VELKAR_DOCK over the setting") << "virtual"
                                                  << "controls"
                                                  << "velkar::VirtualPenLink";
}

void TestControlsWindow::theProgramChoosesItsDock() {
    QFETCH(QString, environment);
    QFETCH(QString, setting);
    QFETCH(QString, link);
    // Saved for every row before the program is built, so that a value left by an earlier row
    // can't decide the outcome.
    IniSettingsStore().LagreInnstilling(kApplicationTitle, QStringLiteral("Dokk"),
                                        QStringLiteral("Type"), setting);
    // The variable is set only while Program is constructed, which is when the dock is chosen, and
    // removed before the checks so that it doesn't reach later tests.
    qputenv("VELKAR_DOCK", environment.toUtf8());
    Program program;
    qunsetenv("VELKAR_DOCK");
    // The member is typed as the general link, so the meta-object's class name, namespace
    // included, tells which kind was really made.
    QCOMPARE(QString::fromLatin1(program.window().NetoCtl1.metaObject()->className()), link);
    // Made-up records are never taken for real: the virtual pen is named in the caption and in
    // the idle status text.
    program.load();
    const bool virtualPen = link == QStringLiteral("velkar::VirtualPenLink");
    QCOMPARE(program.window().windowTitle().endsWith(QStringLiteral(" – virtuell penn")),
             virtualPen);
    QCOMPARE(program.window().Label9->text(),
             virtualPen ? QStringLiteral("Virtuell penn") : QString());
    // The loader must be of the same kind as the link: a virtual pen never goes with the maker's
    // loader.
    QCOMPARE(program.window().LoadDll1.metaObject()->className(),
             link == QStringLiteral("velkar::VirtualPenLink") ? "velkar::VirtualPenLoader"
                                                              : "velkar::ControlsPenLoader");
}

void TestControlsWindow::theWindowShowsWhatTheDockIsDoing() {
    // Wine (here a stand-in that starts the host as Wine would) takes its time to start, and the
    // control blocks in the receive; the fetch status says so meanwhile and is given back after.
    ControlsFetch f(
        QStringLiteral("startup sleep 100\n"
                       "on call 1 10 => write <data>/PLDATA.OPL %1 | say busy $id 2 | "
                       "say busy $id 64 | "
                       "say ev 1 2 TransferStatus i2:1000 str:Ferdig i4:0 i4:0 | ok i2:1\n")
            .arg(kPenFileLine),
        [&](dock::DockOptions& o) { o.wineProgram = QStringLiteral("/usr/bin/env"); });
    // The fixture makes only the data and work folders, so the prefix folder is made here, before
    // the click starts the host.
    QDir().mkpath(f.controls->host.options().paths.winePrefix);
    // Has to come before the connection below. Qt calls slots in the order they were connected, so
    // Label9 already shows the new status when the lambda reads it. The other way round, each
    // entry in seen would be one step behind.
    showDockStatusIn(*f.window, f.controls->host);
    QStringList seen; // the fetch status each time the dock's status changed
    QObject::connect(&f.controls->host, &dock::DockHost::statusChanged, f.window.get(),
                     [&] { seen << f.window->Label9->text(); });
    CurrentFolder cwd(f.workFolder());

    f.window->OPL->click();

    QCOMPARE(f.base.dialogs.texts(), QStringList{kFetched});
    // The busy reports of 2 and 64 seconds become "2 s" and "1 min 4 s" (64 = 60 + 4). "Venter på
    // OPL" and "Vekker OPL" are the fetch's own texts, back in the label once the dock has nothing
    // to tell.
    QCOMPARE(seen, (QStringList{"Starter Wine ...", "Venter på OPL",
                                "Mottar fortsatt data fra pennen (2 s) ...",
                                "Mottar fortsatt data fra pennen (1 min 4 s) ...", "Vekker OPL"}));
    f.checkGivenBack();

    // On the maintenance page the caption says it, since the status there is the loader's.
    f.window->SSTab1->setCurrentIndex(1);
    // Taken after the change of page, so the comparisons below measure only what the dock's status
    // adds.
    const QString caption = f.window->windowTitle();
    emit f.controls->host.statusChanged(QStringLiteral("Starter Wine ..."));
    QCOMPARE(f.window->windowTitle(), caption + QStringLiteral(" – Starter Wine ..."));
    QCOMPARE(f.window->Label3->text(), QString());
    // An empty status ends the report, and the caption must return to exactly what it was, with no
    // suffix left.
    emit f.controls->host.statusChanged(QString());
    QCOMPARE(f.window->windowTitle(), caption);
}

// The .moc include below holds the meta-object code for the class in this source file, so it has
// to stay after the class definition.
VELKAR_TEST_MAIN(TestControlsWindow)
#include "test_controls_window.moc"
