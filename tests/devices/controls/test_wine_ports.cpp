// Where a COM port leads under Wine, read from a prefix's own files, and why it cannot reach a
// dock: tested on prefixes made here and on real device nodes, one of them checked by a process
// that runs as an ordinary user.
#include "devices/controls/WinePorts.h"
#include "tests/support/FakeWine.h"
#include "tests/support/TestMain.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <grp.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace velkar::dock;

namespace {

// A prefix with the given system.reg (none when empty) and dosdevices links "com1=/dev/ttyS0".
QString makePrefix(const QTemporaryDir& dir, const QString& systemReg, const QStringList& links) {
    // The prefix is a folder inside the test's temporary one, so it goes away with it. Its
    // dosdevices folder is made even when there are no links to put in it.
    const QString prefix = dir.filePath(QStringLiteral("prefix"));
    QDir().mkpath(prefix + QStringLiteral("/dosdevices"));
    if (!systemReg.isEmpty()) {
        QFile file(prefix + QStringLiteral("/system.reg"));
        if (!file.open(QIODevice::WriteOnly))
            qFatal("cannot write system.reg");
        file.write("WINE REGISTRY Version 2\n;; All keys relative to \\\\Machine\n\n");
        file.write(systemReg.toUtf8());
    }
    // The text before the first "=" is the link's name and the rest its target: "com1=/dev/ttyS0"
    // becomes dosdevices/com1 pointing to /dev/ttyS0. A symbolic link may dangle, so the device
    // need not exist on the machine running the test.
    for (const QString& link : links)
        QFile::link(link.section(u'=', 1),
                    prefix + QStringLiteral("/dosdevices/") + link.section(u'=', 0, 0));
    return prefix;
}

// After C++ unescaping, the key's name holds two backslashes between its parts, which is how
// Wine's registry files write one. The text ends in a newline so that a test can append value
// lines straight after it.
const QString kPorts = QStringLiteral("[Software\\\\Wine\\\\Ports] 1765900000\n#time=1dc6e\n");

} // namespace

// Qt Test pairs a slot with the one of the same name plus "_data" and runs it once for each row
// that one adds. Renaming one of the two without the other breaks the pair.
class TestWinePorts : public QObject {
    Q_OBJECT
private slots:
    void routes_data();
    void routes();
    void problems_data();
    void problems();
    void aDeviceTheUserMayNotOpenIsSaid();
    void onlyACharacterDeviceIsMapped_data();
    void onlyACharacterDeviceIsMapped();
    void serialDevicesComeUsbFirstInNumberOrder();
};

// A route is written as "key <device>", "link <device>" or "none", so that one string compares
// both where the answer came from and what it was.
void TestWinePorts::routes_data() {
    QTest::addColumn<QString>("systemReg");
    QTest::addColumn<QStringList>("links");
    QTest::addColumn<int>("port");
    QTest::addColumn<QString>("route");
    QTest::newRow("the Ports key") << kPorts + "\"COM1\"=\"/dev/ttyUSB0\"\n"
                                   << QStringList{} << 1 << "key /dev/ttyUSB0";
    QTest::newRow("the key wins over Wine's own link")
        << kPorts + "\"COM1\"=\"/dev/ttyUSB0\"\n"
        << QStringList{"com1=/dev/ttyS0"} << 1 << "key /dev/ttyUSB0";
    QTest::newRow("a name in another case") << kPorts + "\"com3\"=\"/dev/ttyACM0\"\n"
                                            << QStringList{} << 3 << "key /dev/ttyACM0";
    // Guards against matching by prefix: the text COM1 also begins COM10, yet port 1 must come out
    // with no route.
    QTest::newRow("COM10 is not COM1") << kPorts + "\"COM10\"=\"/dev/ttyUSB1\"\n"
                                       << QStringList{} << 1 << "none";
    // The same value name stands under a neighbouring key while the Ports key itself is empty. The
    // search has to keep to its own section and then fall back to the link.
    QTest::newRow("a value of another key")
        << "[Software\\\\Wine\\\\Other] 1765900000\n\"COM1\"=\"/dev/x\"\n\n" + kPorts + "\n"
        << QStringList{"com1=/dev/ttyS0"} << 1 << "link /dev/ttyS0";
    QTest::newRow("Wine's own link")
        << QString() << QStringList{"com2=/dev/ttyS1"} << 2 << "link /dev/ttyS1";
    QTest::newRow("nothing") << QString() << QStringList{"com1=/dev/ttyS0"} << 2 << "none";
}

void TestWinePorts::routes() {
    QFETCH(QString, systemReg);
    QFETCH(QStringList, links);
    QFETCH(int, port);
    QFETCH(QString, route);
    QTemporaryDir dir;
    const WinePortRoute found = winePortRoute(makePrefix(dir, systemReg, links), port);
    // With no source the device is still appended, so the expected "none" also proves that the
    // device is empty.
    const QString source = found.source == WinePortRoute::Source::PortsKey ? QStringLiteral("key ")
                           : found.source == WinePortRoute::Source::Link   ? QStringLiteral("link ")
                                                                           : QStringLiteral("none");
    QCOMPARE(source + found.device, route);
}

void TestWinePorts::problems_data() {
    QTest::addColumn<QString>("device"); // where COM1 leads; empty: nowhere
    QTest::addColumn<int>("kind");
    using Kind = PortProblem::Kind;
    QTest::newRow("a device that is there") << "/dev/null" << int(Kind::None);
    QTest::newRow("a device that is gone") << "/dev/velkar-no-such-tty" << int(Kind::DeviceMissing);
    // An empty device makes the test pass an empty system.reg text to makePrefix, which then
    // writes no file, and there are no links either.
    QTest::newRow("no route") << "" << int(Kind::NoRoute);
}

void TestWinePorts::problems() {
    QFETCH(QString, device);
    QFETCH(int, kind);
    QTemporaryDir dir;
    const QString prefix = makePrefix(
        dir, device.isEmpty() ? QString() : kPorts + "\"COM1\"=\"" + device + "\"\n", {});
    // The port, the prefix and the device must be filled in whatever the kind, including when no
    // problem was found.
    const PortProblem problem = winePortProblem(prefix, 1);
    QCOMPARE(int(problem.kind), kind);
    QCOMPARE(problem.port, qint16{1});
    QCOMPARE(problem.prefix, prefix);
    QCOMPARE(problem.device, device);
}

// A real device node of mode 0660 in the group dialout, looked at by a process that runs as
// the user "nobody": the check must say what an ordinary user would meet. Needs root to make
// the node and to change user, as CI has.
void TestWinePorts::aDeviceTheUserMayNotOpenIsSaid() {
    if (::geteuid() != 0)
        QSKIP("needs root to make a device node and to run as another user");
    // A temporary folder is made for its owner alone. Without the wider mode set next, the child
    // could not reach the node or the prefix, and would report something other than the node's own
    // access rights.
    QTemporaryDir dir;
    ::chmod(QFile::encodeName(dir.path()).constData(), 0755);
    const QString node = dir.filePath(QStringLiteral("ttyUSB0"));
    const QByteArray nodePath = QFile::encodeName(node);
    // Root inside a container may still be refused device nodes, so a failure here skips the test
    // instead of failing it.
    if (::mknod(nodePath.constData(), S_IFCHR | 0660, makedev(1, 3)) != 0)
        QSKIP("device nodes cannot be made here");
    const group* dialout = ::getgrnam("dialout");
    QVERIFY(dialout);
    QVERIFY(::chown(nodePath.constData(), 0, dialout->gr_gid) == 0);
    const QString prefix = makePrefix(dir, kPorts + "\"COM4\"=\"" + node + "\"\n", {});
    QVERIFY(isCharacterDevice(node));
    QVERIFY(!winePortProblem(prefix, 4).found()); // root may

    int pipeEnds[2];
    QVERIFY(::pipe(pipeEnds) == 0);
    // The change of user happens in a child because it cannot be undone: the parent must stay root
    // for its own clean-up and for the tests that follow.
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(pipeEnds[0]);
        // The group goes first, since a process that has given up root may no longer change its
        // group.
        if (::setgid(65534) != 0 || ::setuid(65534) != 0)
            ::_exit(2);
        const PortProblem problem = winePortProblem(prefix, 4);
        // The verdict crosses the pipe as text, "kind device group". The device and the group are
        // filled in by one call, so a percent sign in the path is not taken for a placeholder.
        const QByteArray text = QStringLiteral("%1 %2 %3")
                                    .arg(int(problem.kind))
                                    .arg(problem.device, problem.group)
                                    .toUtf8();
        // _exit leaves without running destructors, so the child does not try to remove the
        // temporary folder it shares with its parent.
        const ssize_t written = ::write(pipeEnds[1], text.constData(), size_t(text.size()));
        ::_exit(written == text.size() ? 0 : 3);
    }
    ::close(pipeEnds[1]);
    // Reading ends when no write end is left open, which is why the parent closed its own copy
    // first; otherwise this loop would wait for ever.
    QByteArray said;
    char buffer[512];
    for (ssize_t got; (got = ::read(pipeEnds[0], buffer, sizeof buffer)) > 0;)
        said.append(buffer, got);
    ::close(pipeEnds[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    // Exit code 2 means the user could not be changed and 3 that the write fell short, which keeps
    // trouble in the set-up apart from a wrong verdict.
    QCOMPARE(WEXITSTATUS(status), 0);
    QCOMPARE(QString::fromUtf8(said),
             QStringLiteral("%1 %2 dialout").arg(int(PortProblem::Kind::NoAccess)).arg(node));
}

// A port is led only to a character device: any other path (the user's text in the port dialog)
// is refused before Wine is run, and the Ports key is left as it was.
void TestWinePorts::onlyACharacterDeviceIsMapped_data() {
    QTest::addColumn<QString>("device"); // <dir>: the test's folder
    QTest::addColumn<bool>("mapped");
    QTest::newRow("a character device") << "/dev/null" << true;
    // The file bears the name of a serial device, so a check by name alone would let it through.
    QTest::newRow("a plain file") << "<dir>/ttyUSB0" << false;
    QTest::newRow("a folder") << "<dir>" << false;
    QTest::newRow("nothing there") << "/dev/velkar-no-such-tty" << false;
}

void TestWinePorts::onlyACharacterDeviceIsMapped() {
    QFETCH(QString, device);
    QFETCH(bool, mapped);
    QTemporaryDir dir;
    // The unnamed QFile is closed and destroyed at once; what stays is an empty file for the plain
    // file row.
    QFile(dir.filePath(QStringLiteral("ttyUSB0"))).open(QIODevice::WriteOnly);
    device.replace(QStringLiteral("<dir>"), dir.path());
    const velkar::test::FakeWine wine(dir.path());
    const QString prefix = makePrefix(dir, {}, {});

    const PortMapFailure failure = mapWinePort(wine.program(), prefix, 1, device);
    QCOMPARE(!failure.failed(), mapped);
    if (mapped) {
        // The value must be written before "wineserver -w", which waits for the Wine server to
        // end. Comparing just the start leaves room for further calls.
        QVERIFY2(wine.calls().startsWith(
                     QStringLiteral("wine reg add HKLM\\Software\\Wine\\Ports /v COM1 /t "
                                    "REG_SZ /d /dev/null /f\nwineserver -w\n")),
                 qPrintable(wine.calls()));
    } else {
        QCOMPARE(int(failure.kind), int(PortMapFailure::Kind::NotADevice));
        QCOMPARE(failure.detail, device);
        // An empty record of calls shows that the refusal came before any Wine program was
        // started.
        QCOMPARE(wine.calls(), QString());
    }
}

// The names are created out of order and as plain files, so the listing goes by name here. Numbers
// compare as numbers, ttyS9 before ttyS10, where a text sort would swap them; tty0 and null are
// left out.
void TestWinePorts::serialDevicesComeUsbFirstInNumberOrder() {
    QTemporaryDir dir;
    for (const char* name : {"ttyS10", "ttyS9", "ttyACM0", "ttyUSB1", "ttyUSB0", "tty0", "null"}) {
        QFile file(dir.filePath(QString::fromLatin1(name)));
        QVERIFY(file.open(QIODevice::WriteOnly));
    }
    QStringList names;
    for (const QString& path : serialDevices(dir.path()))
        names << QFileInfo(path).fileName();
    QCOMPARE(names, (QStringList{"ttyUSB0", "ttyUSB1", "ttyACM0", "ttyS9", "ttyS10"}));
}

VELKAR_TEST_MAIN(TestWinePorts)
#include "test_wine_ports.moc"
