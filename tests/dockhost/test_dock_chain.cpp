// The whole chain on real time: the program's window with the maker's controls as its devices,
// the real DockHost starting velkar-dock.exe under wine64 in a fresh prefix where the test
// controls are registered. A fetch and a program load through the window, then what reached the
// controls, in order, against the calling order of the pen link and pen loader contracts; and a
// fetch through the command line (velkar hent) on the same chain, against the window's.

#include "collect/DataFetch.h"
#include "devices/controls/ControlsDock.h"
#include "devices/controls/WinePorts.h"
#include "devices/virtual/SRecord.h"
#include "shell/Handlers.h"
#include "shell/Startup.h"
#include "shell/frmDataInn.h"
#include "tests/dockhost/DockText.h"
#include "tests/support/CurrentFolder.h"
#include "tests/support/Fakes.h"
#include "tests/support/ProgramTexts.h"
#include "tests/support/TestFiles.h"
#include "tests/support/TestMain.h"
#include "tests/support/WinePrefix.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <memory>
#include <optional>

using namespace velkar;
using namespace velkar::test;

class TestDockChain : public QObject {
    Q_OBJECT

    QTemporaryDir root_;
    WinePrefix prefix_{root_.filePath(QStringLiteral("prefix"))};
    QString record_;

    QString path(const QString& name) const { return root_.filePath(name); }

    // The record's property sets, calls and file reads, without lifecycle and events.
    QList<QByteArray> recordedCalls() const {
        QFile file(record_);
        if (!file.open(QIODevice::ReadOnly))
            return {};
        QList<QByteArray> calls;
        for (const QByteArray& line : file.readAll().split('\n')) {
            const QByteArray kind = line.split(' ').value(1);
            if (kind == "put" || kind == "call" || kind == "read")
                calls << line;
        }
        return calls;
    }

    // The dock's port, COM3, is led to a device as the port dialog does it (Wine's Ports key);
    // the program checks it before every operation. The test controls open no port, so
    // /dev/null stands in for the dock's device. Wine itself must take the key: its next start
    // links com3 to that device.
    void leadThePortToADevice() {
        const dock::PortMapFailure failure = dock::mapWinePort(
            QStringLiteral(VELKAR_WINE64), prefix_.path(), 3, QStringLiteral("/dev/null"));
        QVERIFY2(!failure.failed(), qPrintable(failure.detail));
        const dock::WinePortRoute route = dock::winePortRoute(prefix_.path(), 3);
        QCOMPARE(int(route.source), int(dock::WinePortRoute::Source::PortsKey));
        QCOMPARE(route.device, QStringLiteral("/dev/null"));
        QProcess boot;
        boot.setProcessEnvironment(wineEnvironment(prefix_.path()));
        boot.start(QStringLiteral(VELKAR_WINE64),
                   {QStringLiteral("cmd"), QStringLiteral("/c"), QStringLiteral("exit")});
        QVERIFY(boot.waitForFinished(120000));
        QCOMPARE(QFile::symLinkTarget(prefix_.path() + QStringLiteral("/dosdevices/com3")),
                 QStringLiteral("/dev/null"));
        QVERIFY(!dock::winePortProblem(prefix_.path(), 3).found());
    }

private slots:
    void initTestCase() {
        QVERIFY(root_.isValid());
        record_ = path(QStringLiteral("record.txt"));

        QElapsedTimer timer;
        timer.start();
        QVERIFY(prefix_.create());
        qInfo("prefix created and test controls registered in %lld ms", timer.elapsed());
        leadThePortToADevice();

        // The program finds everything as a user's session would give it.
        qputenv("WINEPREFIX", QFile::encodeName(prefix_.path()));
        qputenv("VELKAR_WINE", VELKAR_WINE64);
        qputenv("VELKAR_DOCK_HOST", VELKAR_DOCK_HOST);
        qputenv("VELKAR_FAKE_RECORD", QFile::encodeName(record_));
    }

    void cleanupTestCase() {
        // Leave no wineserver behind: end this prefix's server and wait until it is gone.
        prefix_.end();
    }

    // A fetch and a program load through the window, as a user makes them.
    void fetchAndLoadThroughTheWindow() {
        const QString data = path(QStringLiteral("data"));
        const QString work = path(QStringLiteral("work"));
        const QString program = path(QStringLiteral("program"));
        for (const QString& folder : {data, work, program})
            QVERIFY(QDir().mkpath(folder));
        QVERIFY(writeSampleImages(program));
        CurrentFolder cwd(work); // the host's working folder, where OK.txt goes

        RealClock clock;
        QtEventPump pump(clock);
        ScriptedDialogs dialogs;
        IniSettingsStore settings(path(QStringLiteral("config")));
        ControlsDock dock(dialogs); // from the environment, as the program makes it
        QCOMPARE(dock.host.options().wineProgram, QStringLiteral(VELKAR_WINE64));
        Services services{clock, pump, dialogs, settings, dock.link, dock.loader, program};
        frmDataInn window(services);
        dock.host.setOperationFlag(&services.longOperationRunning);
        connect(&dock.host, &dock::DockHost::faultReported, this,
                [](const QString& text) { qWarning("dock fault: %s", qPrintable(text)); });
        Form_Load(window);
        connectDataFetch(window);
        const LoaderState& loaderState = connectMaintenance(window);

        // The fetch.
        window.Label12->setText(data);
        window.setOplTag(QStringLiteral("3"));
        QElapsedTimer timer;
        timer.start();
        window.OPL->click();
        qInfo("fetch through the window took %lld ms (the host's start included)", timer.elapsed());
        QCOMPARE(dialogs.texts(), QStringList{kFetched});
        QVERIFY(window.isEnabled());
        QCOMPARE(window.Label5[3]->text(), QStringLiteral("0042"));

        const QStringList files = QDir(data).entryList(QDir::Files, QDir::Name);
        QCOMPARE(files.size(), 2);
        QVERIFY2(files[0].startsWith(QStringLiteral("LPO ")) &&
                     files[0].endsWith(QStringLiteral(" 0042")),
                 qPrintable(files.join(u',')));
        QCOMPARE(files[1], QStringLiteral("OPL.log"));
        QFile received(data + u'/' + files[0]);
        QVERIFY(received.open(QIODevice::ReadOnly));
        // What the fake pen sends: its ID line, then three scans, each line ended by CR LF.
        static const QRegularExpression penFile(
            QStringLiteral("^0042i LBB V02\\.37 (\\d\\d\\.\\d\\d\\.\\d{4} \\d\\d:\\d\\d:\\d\\d)\r\n"
                           "3\\.95 \\1 K000000000101\r\n"
                           "3\\.95 \\1 K000000000102\r\n"
                           "3\\.95 \\1 K000000000103\r\n$"));
        const QString content = QString::fromLatin1(received.readAll());
        QVERIFY2(penFile.match(content).hasMatch(), qPrintable(content));
        QVERIFY(QFile(data + QStringLiteral("/OPL.log")).size() > 0);
        const qsizetype fetchCalls = recordedCalls().size();

        // The program load: the ID is asked for, the stamped copy is loaded.
        window.Label7->setText(QStringLiteral("3"));
        dialogs.inputAnswers.enqueue(QStringLiteral("0042"));
        timer.restart();
        window.Command1->click();
        qInfo("program load through the window took %lld ms", timer.elapsed());
        QCOMPARE(dialogs.shown.size(), 2);
        QCOMPARE(dialogs.shown[1].kind, QStringLiteral("input"));
        QVERIFY(window.isEnabled());
        QCOMPARE(loaderState.LasterStatus, qint16{1000}); // the loader reported the end

        const QList<QByteArray> calls = recordedCalls();
        qInfo("what reached the controls:");
        for (const QByteArray& line : calls)
            qInfo("  %s", line.constData());

        const QByteArray hostData = encode(windowsPath(data + u'/'));
        const QByteArray stamped = encode(windowsPath(program + QStringLiteral("/Temp.s32")));
        QFile stampedCopy(program + QStringLiteral("/Temp.s32"));
        QVERIFY(stampedCopy.open(QIODevice::ReadOnly));
        const QByteArray stampedImage = stampedCopy.readAll();
        QVERIFY(stampedImage.contains(QByteArray("PENN ID=0042").toHex().toUpper()));
        const qint64 stampedSize = stampedImage.size();
        QCOMPARE(
            calls.mid(0, fetchCalls),
            (QList<QByteArray>{
                "NetoCtl put BaudRate 2 VT_I4:19200 -> ok", "NetoCtl put Setting4 4 VT_I2:8 -> ok",
                "NetoCtl put Port 1 VT_I2:3 -> ok", "NetoCtl put Setting9 9 VT_I4:1 -> ok",
                "NetoCtl put Setting3 3 VT_I2:0 -> ok", "NetoCtl put Setting6 6 VT_I4:1000 -> ok",
                "NetoCtl put Setting7 7 VT_I4:10000 -> ok", "NetoCtl put Setting8 8 VT_I4:5 -> ok",
                "NetoCtl put Setting5 5 VT_I2:0 -> ok", "LoadDll put Port 1 VT_I2:3 -> ok",
                "LoadDll call WakeUp 9 -> VT_EMPTY:",
                "NetoCtl call ReceiveFiles 10 VT_I4:1 VT_BYREF|VT_BSTR:" + hostData +
                    " VT_BSTR:&&&&&& -> VT_I2:1",
                "NetoCtl put Setting7 7 VT_I4:3000 -> ok", "NetoCtl read OK.txt content=OK%0D%0A",
                "NetoCtl call SendFiles 11 VT_ARRAY|VT_BSTR:lb0:,OK.txt VT_BSTR:&&&&&& -> "
                "VT_I2:1"}));
        QCOMPARE(calls.mid(fetchCalls),
                 (QList<QByteArray>{"LoadDll put Port 1 VT_BYREF|VT_I2:3 -> ok",
                                    "LoadDll call QueryOsVersion 6 -> VT_EMPTY:",
                                    "LoadDll put FileName 2 VT_BSTR:" + stamped + " -> ok",
                                    "LoadDll call WakeUp 9 -> VT_EMPTY:",
                                    "LoadDll read " + stamped + ' ' +
                                        QByteArray::number(stampedSize) + "-bytes",
                                    "LoadDll call LoadFile 4 -> VT_EMPTY:"}));
        windowFetchCalls_ = calls.mid(0, fetchCalls);
        windowFetchData_ = data;
    }

    // velkar hent, the fetch without a window, as a process of its own on the same chain: it
    // says the same to the controls as the window's fetch did, and leaves the same data file,
    // OPL.log entry and final name, but for the moments at which the two ran.
    void theCommandLineFetchesAsTheWindowDid() {
        QVERIFY2(!windowFetchData_.isEmpty(), "the window's fetch runs first");
        const QString data = path(QStringLiteral("data-hent"));
        const QString work = path(QStringLiteral("work-hent"));
        for (const QString& folder : {data, work})
            QVERIFY(QDir().mkpath(folder));
        const qsizetype before = recordedCalls().size();
        QProcess hent;
        hent.setWorkingDirectory(work);
        hent.start(QStringLiteral(VELKAR_PROGRAM),
                   {QStringLiteral("hent"), QStringLiteral("--port"), QStringLiteral("3"),
                    QStringLiteral("--mappe"), data});
        QVERIFY(hent.waitForFinished(180000));
        const QByteArray output = hent.readAllStandardOutput() + hent.readAllStandardError();
        QVERIFY2(hent.exitCode() == 0, output.constData());
        QVERIFY2(output.contains("Pennen er tømt."), output.constData());

        QList<QByteArray> expected = windowFetchCalls_;
        const QByteArray windowFolder = encode(windowsPath(windowFetchData_ + u'/'));
        const QByteArray hentFolder = encode(windowsPath(data + u'/'));
        for (QByteArray& call : expected)
            call.replace(windowFolder, hentFolder);
        QCOMPARE(recordedCalls().mid(before), expected);

        const QString windowFile = finalFileIn(windowFetchData_);
        const QString hentFile = finalFileIn(data);
        QVERIFY(!hentFile.isEmpty());
        QCOMPARE(withoutTimes(QFileInfo(hentFile).fileName().toLatin1()),
                 withoutTimes(QFileInfo(windowFile).fileName().toLatin1()));
        QCOMPARE(withoutTimes(readFile(hentFile)), withoutTimes(readFile(windowFile)));
        QCOMPARE(withoutTimes(readFile(data + QStringLiteral("/OPL.log"))),
                 withoutTimes(readFile(windowFetchData_ + QStringLiteral("/OPL.log"))));
    }

private:
    QList<QByteArray> windowFetchCalls_; // what the window's fetch said to the controls
    QString windowFetchData_;            // and its data folder
};

VELKAR_TEST_MAIN(TestDockChain)
#include "test_dock_chain.moc"
