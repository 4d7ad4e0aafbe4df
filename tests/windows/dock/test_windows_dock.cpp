// A fetch through the window with the maker's controls as its devices, the dock host started
// by the program itself, with nothing in between (on Windows there is no Wine to go through).
// The test controls are registered in the machine's registry, so it runs only in a throwaway
// Wine prefix (scripts/test-windows sets VELKAR_THROWAWAY_REGISTRY).
#include "collect/DataFetch.h"
#include "common/FolderPath.h"
#include "core/SettingsStore.h"
#include "devices/controls/ControlsDock.h"
#include "shell/Handlers.h"
#include "shell/Startup.h"
#include "shell/frmDataInn.h"
#include "tests/support/CurrentFolder.h"
#include "tests/support/Fakes.h"
#include "tests/support/ProgramTexts.h"
#include "tests/support/TestMain.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <cstdio>

#include <windows.h>

#include <tlhelp32.h>

using namespace velkar;
using namespace velkar::test;

namespace {

// The process that started `processId`, or 0.
DWORD parentOf(DWORD processId) {
    const HANDLE snapshot = ::CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    PROCESSENTRY32W entry{};
    entry.dwSize = sizeof entry;
    DWORD parent = 0;
    for (BOOL more = ::Process32FirstW(snapshot, &entry); more;
         more = ::Process32NextW(snapshot, &entry)) {
        if (entry.th32ProcessID == processId)
            parent = entry.th32ParentProcessID;
    }
    ::CloseHandle(snapshot);
    return parent;
}

// The second process of theHostEndsWithTheProgram: starts the host, says its process id, and
// then waits inside a receive that the test controls hold for ten minutes.
int startHostAndBlock() {
    qputenv("VELKAR_FAKE_BLOCK_MS", "600000");
    ScriptedDialogs dialogs;
    ControlsDock dock(dialogs);
    dock.link.SetProperty(PenLink::BaudRate, qint32{19200});
    std::printf("host %lld\n", dock.host.processId());
    std::fflush(stdout);
    QString folder = QDir::toNativeSeparators(QDir::tempPath()) + u'\\';
    dock.link.ReceiveFiles(1, folder, QStringLiteral("&&&&&&"));
    return 0;
}

} // namespace

class TestWindowsDock : public QObject {
    Q_OBJECT
    QTemporaryDir root_;

private slots:
    void initTestCase() {
        if (qEnvironmentVariable("VELKAR_THROWAWAY_REGISTRY") != QStringLiteral("1"))
            QSKIP("registers the test controls on the machine: run through scripts/test-windows");
        QProcess regsvr32;
        regsvr32.start(
            QStringLiteral("regsvr32"),
            {QStringLiteral("/s"),
             QDir::toNativeSeparators(QFileInfo(VELKAR_FAKE_CONTROLS).absoluteFilePath())});
        QVERIFY(regsvr32.waitForFinished(60000));
        QCOMPARE(regsvr32.exitCode(), 0);
        qputenv(
            "VELKAR_DOCK_HOST",
            QDir::toNativeSeparators(QFileInfo(VELKAR_DOCK_HOST).absoluteFilePath()).toLocal8Bit());
    }

    void aFetchThroughTheHostStartedDirectly() {
        const QString data = folderAsWritten(root_.filePath("data æøå"));
        const QString work = root_.filePath("work");
        for (const QString& folder : {data, work})
            QVERIFY(QDir().mkpath(folder));
        CurrentFolder cwd(work); // the host's working folder, where OK.txt goes

        RealClock clock;
        QtEventPump pump(clock);
        ScriptedDialogs dialogs;
        IniSettingsStore settings(root_.filePath("config"));
        ControlsDock dock(dialogs); // from the environment, as the program makes it
        QVERIFY(dock.host.options().wineProgram.isEmpty());
        Services services{clock, pump, dialogs, settings, dock.link, dock.loader, work};
        frmDataInn window(services);
        dock.host.setOperationFlag(&services.longOperationRunning);
        Form_Load(window);
        connectDataFetch(window);

        window.Label12->setText(data);
        window.setOplTag(QStringLiteral("3"));
        window.OPL->click();
        QVERIFY2(dialogs.texts() == QStringList{kFetched}, qPrintable(dialogs.texts().join("|")));
        QCOMPARE(window.Label5[3]->text(), QStringLiteral("0042"));
        QCOMPARE(parentOf(DWORD(dock.host.processId())), ::GetCurrentProcessId());

        const QStringList files = QDir(data).entryList(QDir::Files, QDir::Name);
        QCOMPARE(files.size(), 2);
        QVERIFY2(files[0].startsWith("LPO ") && files[0].endsWith(" 0042"),
                 qPrintable(files.join(u',')));
        QCOMPARE(files[1], QStringLiteral("OPL.log"));
    }

    // The program is killed while the host is held inside a call of the controls, where the
    // host does not see its input close: the job object ends the host with the program.
    void theHostEndsWithTheProgram() {
        QProcess program;
        program.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        program.start(QCoreApplication::applicationFilePath(), {"--start-host-and-block"});
        QVERIFY(program.waitForReadyRead(60000));
        const QByteArray line = program.readLine().trimmed();
        QVERIFY2(line.startsWith("host "), line.constData());
        const DWORD hostId = line.mid(5).toULong();
        const HANDLE host = ::OpenProcess(SYNCHRONIZE, FALSE, hostId);
        QVERIFY(host);
        QVERIFY(::WaitForSingleObject(host, 500) == WAIT_TIMEOUT); // held in the receive
        program.kill();
        QVERIFY(program.waitForFinished(30000));
        const DWORD ended = ::WaitForSingleObject(host, 30000);
        ::CloseHandle(host);
        QCOMPARE(ended, DWORD(WAIT_OBJECT_0));
    }
};

int main(int argc, char** argv) {
    if (argc == 2 && QByteArray(argv[1]) == "--start-host-and-block") {
        QApplication app(argc, argv);
        return startHostAndBlock();
    }
    velkar::test::isolateEnvironment();
    QApplication app(argc, argv);
    TestWindowsDock test;
    return QTest::qExec(&test, argc, argv);
}
#include "test_windows_dock.moc"
