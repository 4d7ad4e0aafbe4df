// The program's side of the maker's controls against a scripted fake dock host (a real
// process speaking the line protocol): the exact values that cross, events during and after a
// call, and every fault the dock can meet.
#include "devices/controls/ControlsDock.h"
#include "tests/support/CurrentFolder.h"
#include "tests/support/Fakes.h"
#include "tests/support/TestMain.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QWidget>

#include <csignal>
#include <memory>

using namespace velkar;
using namespace velkar::dock;

namespace {

// The dock's messages put a Windows line end between what happened and what to do about it, and
// the expected texts are joined in the same way.
const QString kNewLine = QStringLiteral("\r\n");

// A fake host with its script and request log in a temporary folder, and the dock on it.
struct Rig {
    // Writes the script, then builds the dock. No host process runs yet: the dock starts it at the
    // first request, so a test can still connect signals before anything crosses. The tweak is
    // applied after the defaults, so its values win.
    explicit Rig(const QString& script, const std::function<void(DockOptions&)>& tweak = {}) {
        logPath = dir.filePath(QStringLiteral("requests.log"));
        QFile file(dir.filePath(QStringLiteral("script")));
        // Without a script every later check would fail for a misleading reason, so the whole run
        // stops here.
        if (!file.open(QIODevice::WriteOnly))
            qFatal("cannot write the fake host's script");
        // The first line tells the fake host where to log; the test's own rules follow it, one on
        // each line.
        file.write(QStringLiteral("log %1\n%2\n").arg(logPath, script).toUtf8());
        file.close();
        options.hostProgram = QStringLiteral(VELKAR_FAKE_DOCK_HOST);
        options.hostArguments = {file.fileName()};
        // The prefix folder is named but not created. Paths on Z: do not need it, as that drive
        // stands for the root of the file system.
        options.paths = PathStyle::underWine(dir.filePath(QStringLiteral("prefix")));
        options.helloLimitMs = 3000;
        options.silenceLimitMs = 3000;
        // How long the dock waits for the host to end by itself before it is killed.
        options.stopWaitMs = 1000;
        if (tweak)
            tweak(options);
        dock = std::make_unique<ControlsDock>(dialogs, options);
    }

    // The requests the host received (ids and all), and its "start" lines.
    QStringList log() const {
        // A host that never started has written no log, which gives an empty list and no failure.
        QFile file(logPath);
        if (!file.open(QIODevice::ReadOnly))
            return {};
        return QString::fromUtf8(file.readAll()).split(u'\n', Qt::SkipEmptyParts);
    }

    QTemporaryDir dir;
    QString logPath;
    test::ScriptedDialogs dialogs;
    DockOptions options;
    // Declared last and so destroyed first: the host is ended while the dialogs, the script and
    // the log folder still exist.
    std::unique_ptr<ControlsDock> dock;
};

// What the fetch sets on the pen link before it receives.
void configureAsTheFetchDoes(PenLink& link, qint16 port) {
    // The order and the integer widths matter, because callsCrossWithTheirExactTypes compares the
    // requests literally: a qint32 crosses as i4 and a qint16 as i2. BaudRate crosses as property
    // 2 and Port as property 1.
    link.SetProperty(PenLink::BaudRate, qint32{19200});
    link.SetProperty(4, qint16{8});
    link.SetProperty(PenLink::Port, port);
    link.SetProperty(9, qint32{1});
    link.SetProperty(3, qint16{0});
    link.SetProperty(6, qint32{1000});
    link.SetProperty(7, qint32{10000});
    link.SetProperty(8, qint32{5});
    link.SetProperty(5, qint16{0});
}

// Asks Linux's /proc whether the process still runs. A process that has ended but has not been
// waited for still has an entry there, with the state Z, and counts as dead.
bool processAlive(qint64 pid) {
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return false;
    const QByteArray text = stat.readAll();
    // The program's name stands in parentheses and may itself hold blanks or parentheses, so the
    // state is found from the last one: in "4711 (a) b) S 1" it is the S two places on.
    const qsizetype close = text.lastIndexOf(')');
    return close > 0 && text.size() > close + 2 && text[close + 2] != 'Z';
}

} // namespace

// The first tests try pure functions; those from callsCrossWithTheirExactTypes on work through a
// dock or a real host process. Qt Test finds the slots through the meta-object, so a new test has
// to be declared here as well as defined below.
class TestControlsDock : public QObject {
    Q_OBJECT
private slots:
    void texts_data();
    void texts();
    void hostLines_data();
    void hostLines();
    void paths_data();
    void paths();
    void pathThroughAnotherDrive();
    void dockChoice_data();
    void dockChoice();
    void defaultHost_data();
    void defaultHost();

    void callsCrossWithTheirExactTypes();
    void eventsComeDuringTheCallAndLaterInOrder();
    void everyLineRestartsTheSilenceLimit();
    void faults_data();
    void faults();
    void aFaultIsToldOncePerOperation();
    void aNewHostGetsThePropertiesAgain();
    void aHostDyingWhileIdleIsReported();
    void theHostEndsWithTheDock_data();
    void theHostEndsWithTheDock();
    void theHostEndsWhenTheProgramIsKilled();
};

// --- Pure pieces ---------------------------------------------------------------------------

void TestControlsDock::texts_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QByteArray>("encoded");
    QTest::newRow("empty") << QString() << QByteArray();
    QTest::newRow("pattern") << QStringLiteral("&&&&&&") << QByteArray("&&&&&&");
    // These three characters have a meaning in the protocol: a blank parts the fields, a comma
    // parts the items of a list and a percent sign starts an escape.
    QTest::newRow("blank, percent, comma")
        << QStringLiteral("a b%c,d") << QByteArray("a%20b%25c%2Cd");
    // The colon and the backslash stay as they are, which keeps Windows paths readable in the log.
    QTest::newRow("wine path") << QStringLiteral("Z:\\home\\u\\data\\")
                               << QByteArray("Z:\\home\\u\\data\\");
    // Letters outside ASCII are encoded byte by byte from their UTF-8 form: æ is C3 A6 and becomes
    // %C3%A6.
    QTest::newRow("Norwegian") << QStringLiteral("Ferdig æøå")
                               << QByteArray("Ferdig%20%C3%A6%C3%B8%C3%A5");
    // A raw line end inside a text would cut the request in two, as the protocol has one message
    // on each line.
    QTest::newRow("line ends and tilde") << QStringLiteral("a\r\nb~") << QByteArray("a%0D%0Ab~");
}

void TestControlsDock::texts() {
    QFETCH(QString, text);
    QFETCH(QByteArray, encoded);
    QCOMPARE(encodeText(text), encoded);
    // Decoding returns an optional, so an empty text comes back as a value that is present and
    // empty, apart from a text that cannot be read.
    QCOMPARE(decodeText(encoded), std::optional<QString>(text));
    // Lower-case hex and encoded characters that need no encoding are read as well.
    QCOMPARE(decodeText("Z%3A%5Cdata%5c"), std::optional<QString>(QStringLiteral("Z:\\data\\")));
}

void TestControlsDock::hostLines_data() {
    QTest::addColumn<QByteArray>("line");
    // The expected result is the parsed line written out again by hostLines, so that one string
    // covers the kind, the numbers and the values.
    QTest::addColumn<QString>("reading"); // empty: not a protocol line
    QTest::newRow("hello") << QByteArray("hello velkar-dock 1") << "hello 1";
    // A carriage return before the line end is dropped, since a Windows program may end its lines
    // with CR LF.
    QTest::newRow("hello, CR") << QByteArray("hello velkar-dock 1\r") << "hello 1";
    // A number without a type is the handle of a new control; returned values carry a type such as
    // i2:.
    QTest::newRow("create answer") << QByteArray("1 ok 7") << "ok 1 handle 7";
    QTest::newRow("put answer") << QByteArray("2 ok") << "ok 2";
    // The result comes first, then the arguments changed by reference, each after its index. The
    // path loses its escapes in the reading because the encoder leaves the colon and the backslash
    // alone.
    QTest::newRow("call answer, by reference")
        << QByteArray("4 ok i2:1 1=str:Z%3A%5Cx%5C") << "ok 4 i2:1 1=str:Z:\\x\\";
    // The word empty is a value of its own, so this differs from the plain ok that answers a put.
    QTest::newRow("call answer, nothing returned") << QByteArray("5 ok empty") << "ok 5 empty";
    QTest::newRow("error") << QByteArray("6 error 80040154 Klassen%20er%20ikke%20registrert")
                           << "error 6 80040154 Klassen er ikke registrert";
    // A dash in place of the id means that the host could not tell which request was meant; it is
    // read as -1.
    QTest::newRow("error without id") << QByteArray("- error 80070057 malformed%20request")
                                      << "error -1 80070057 malformed request";
    QTest::newRow("event") << QByteArray("ev 1 1 TransferProgress i4:0 i2:12 i4:0")
                           << "ev 1 1 TransferProgress i4:0 i2:12 i4:0";
    // A dash in place of the name gives an empty name, hence the two blanks in the reading. The
    // list strs:,OK.txt has an empty first item.
    QTest::newRow("event without name") << QByteArray("ev 2 7 - i2:-5 strs:,OK.txt bool:1 vt:17")
                                        << "ev 2 7  i2:-5 strs:,OK.txt bool:1 vt:17";
    // Exactly one blank parts two fields; a second one would make an empty field, and the line is
    // refused.
    QTest::newRow("two blanks") << QByteArray("2  ok") << "";
    QTest::newRow("trailing blank") << QByteArray("2 ok ") << "";
    // Requests are numbered from 1, so 0 cannot answer any of them.
    QTest::newRow("id 0") << QByteArray("0 ok") << "";
    // A 16-bit value ends at 32767; the number is refused and not wrapped round.
    QTest::newRow("i2 out of range") << QByteArray("3 ok i2:40000") << "";
    QTest::newRow("result after by-reference") << QByteArray("3 ok 1=i2:1 i2:1") << "";
    // An escape needs two hex digits, and here the text ends after one.
    QTest::newRow("bad percent") << QByteArray("3 ok str:a%2") << "";
    QTest::newRow("unknown type") << QByteArray("3 ok i8:1") << "";
    // An error code is written with eight hex digits; four could be a line cut short.
    QTest::newRow("hresult too short") << QByteArray("3 error 8004 x") << "";
    QTest::newRow("event without handle") << QByteArray("ev x 1 A") << "";
    QTest::newRow("chatter") << QByteArray("hei på deg") << "";
    // The name must fit for the line to be a hello at all. Another version of the right name does
    // parse, and is turned down later with a message of its own, as the faults show.
    QTest::newRow("hello of another program") << QByteArray("hello other-dock 1") << "";
}

void TestControlsDock::hostLines() {
    QFETCH(QByteArray, line);
    QFETCH(QString, reading);
    const std::optional<HostLine> parsed = parseHostLine(line);
    // The parser gives no value for a line outside the protocol, and an empty reading in the row
    // stands for that.
    QCOMPARE(parsed.has_value(), !reading.isEmpty());
    if (!parsed)
        return;
    QStringList parts;
    switch (parsed->kind) {
    case HostLine::Kind::Hello:
        parts << QStringLiteral("hello") << QString::number(parsed->version);
        break;
    case HostLine::Kind::Ok:
        parts << QStringLiteral("ok") << QString::number(parsed->id);
        // A create answer holds a handle and a put answer holds nothing, and the flag tells the
        // two apart.
        if (parsed->bareNumber)
            parts << QStringLiteral("handle") << QString::number(parsed->handle);
        break;
    case HostLine::Kind::Error:
        parts << QStringLiteral("error") << QString::number(parsed->id)
              << hresultText(parsed->hresult) << parsed->errorText;
        break;
    case HostLine::Kind::Event:
        parts << QStringLiteral("ev") << QString::number(parsed->handle)
              << QString::number(parsed->dispatchId) << parsed->eventName;
        break;
    }
    // Values belong to answers and events; for a hello or an error line the expected readings have
    // none. formatValue encodes them again, so a value is checked in the form in which it crosses.
    for (const Value& value : parsed->values)
        parts << QString::fromUtf8(formatValue(value));
    // The key is the argument's index in the call, as in 1=str:.
    for (auto it = parsed->byReference.begin(); it != parsed->byReference.end(); ++it)
        parts << QStringLiteral("%1=%2").arg(it.key()).arg(QString::fromUtf8(formatValue(*it)));
    QCOMPARE(parts.join(u' '), reading);
}

void TestControlsDock::paths_data() {
    QTest::addColumn<bool>("wine");
    QTest::addColumn<QString>("local");
    QTest::addColumn<QString>("host");
    QTest::addColumn<QString>("back"); // the local path that the host's form gives back
    // The root of the file system is drive Z:, so the path gets that prefix and its slashes are
    // turned.
    QTest::newRow("data folder") << true << "/home/u/data/"
                                 << "Z:\\home\\u\\data\\"
                                 << "/home/u/data/";
    // A trailing separator is neither added nor removed, in either direction.
    QTest::newRow("no trailing separator") << true << "/home/u/data"
                                           << "Z:\\home\\u\\data"
                                           << "/home/u/data";
    QTest::newRow("root") << true << "/"
                          << "Z:\\"
                          << "/";
    QTest::newRow("image") << true << "/opt/velkar/Temp.s32"
                           << "Z:\\opt\\velkar\\Temp.s32"
                           << "/opt/velkar/Temp.s32";
    QTest::newRow("blank and Norwegian") << true << "/home/u/Mine data æøå/"
                                         << "Z:\\home\\u\\Mine data æøå\\"
                                         << "/home/u/Mine data æøå/";
    // Without a leading slash no drive is put in front; only the separators change.
    QTest::newRow("relative") << true << "data/"
                              << "data\\"
                              << "data/";
    QTest::newRow("bare name") << true << "OK.txt"
                               << "OK.txt"
                               << "OK.txt";
    // The expected form comes from Qt, so the row holds on each platform: on Linux the text is
    // unchanged, on Windows the slashes turn.
    QTest::newRow("native") << false << "C:/Data/" << QDir::toNativeSeparators("C:/Data/")
                            << "C:/Data/";
}

void TestControlsDock::paths() {
    QFETCH(bool, wine);
    QFETCH(QString, local);
    QFETCH(QString, host);
    QFETCH(QString, back);
    // The prefix does not exist, which shows that none of these rows needs to look up a drive in
    // it.
    const PathStyle style =
        wine ? PathStyle::underWine(QStringLiteral("/nowhere")) : PathStyle::native();
    QCOMPARE(toHostPath(local, style), host);
    QCOMPARE(fromHostPath(host, style), back);
}

void TestControlsDock::pathThroughAnotherDrive() {
    // Drives other than Z: are links in the prefix's dosdevices folder.
    QTemporaryDir dir;
    QVERIFY(QDir(dir.path()).mkpath(QStringLiteral("prefix/dosdevices")));
    QVERIFY(QDir(dir.path()).mkpath(QStringLiteral("drive_c/users")));
    // The linked folder lies outside the prefix, so the results below can only come from following
    // the link.
    QVERIFY(QFile::link(dir.filePath(QStringLiteral("drive_c")),
                        dir.filePath(QStringLiteral("prefix/dosdevices/c:"))));
    const PathStyle style = PathStyle::underWine(dir.filePath(QStringLiteral("prefix")));
    // The temporary folder may itself lie behind a link, so the expected path is resolved before
    // it is compared.
    const QString drive = QDir(dir.filePath(QStringLiteral("drive_c"))).canonicalPath();
    // Only drive_c/users exists. The part after the drive need not exist to be translated, and its
    // trailing separator is kept.
    QCOMPARE(fromHostPath(QStringLiteral("C:\\users\\u\\"), style), drive + "/users/u/");
    // The drive letter is matched without regard to case, and the root of a drive keeps its
    // separator.
    QCOMPARE(fromHostPath(QStringLiteral("c:\\"), style), drive + "/");
    QCOMPARE(fromHostPath(QStringLiteral("z:\\tmp"), style), QStringLiteral("/tmp"));
    // A drive that the prefix does not have stays as it was, for the caller to fail on.
    QCOMPARE(fromHostPath(QStringLiteral("D:\\x\\"), style), QStringLiteral("D:/x/"));
}

// The option outranks the environment, and the environment outranks the setting; an empty text
// counts as not set.
void TestControlsDock::dockChoice_data() {
    QTest::addColumn<bool>("option"); // --virtual-pen
    QTest::addColumn<QString>("environment");
    QTest::addColumn<QString>("setting");
    QTest::addColumn<bool>("controls");
    QTest::newRow("nothing set: the maker's controls") << false << ""
                                                       << "" << true;
    QTest::newRow("environment") << false << "virtual"
                                 << "" << false;
    QTest::newRow("setting") << false << ""
                             << "virtual" << false;
    QTest::newRow("setting, other case") << false << ""
                                         << "Virtual" << false;
    // The setting alone would choose the virtual pen, but a word in the environment decides before
    // it is read.
    QTest::newRow("environment wins over setting") << false << "controls"
                                                   << "virtual" << true;
    QTest::newRow("environment wins the other way") << false << "virtual"
                                                    << "controls" << false;
    // A misspelt word must not lead to invented pen data, so it falls back to the maker's
    // controls.
    QTest::newRow("unknown word: no made-up data") << false << ""
                                                   << "virtuell" << true;
    QTest::newRow("the option wins") << true << "controls"
                                     << "controls" << false;
}

void TestControlsDock::dockChoice() {
    QFETCH(bool, option);
    QFETCH(QString, environment);
    QFETCH(QString, setting);
    QFETCH(bool, controls);
    // The function answers whether the virtual pen is chosen, the opposite of the column, hence
    // the negation.
    QCOMPARE(!virtualPenChosen(option, environment, setting), controls);
}

void TestControlsDock::defaultHost_data() {
    QTest::addColumn<QStringList>("hosts"); // the hosts that exist, under a root folder
    QTest::addColumn<QString>("chosen");
    const QString beside = QStringLiteral("bin/velkar-dock.exe");
    const QString packaged = QStringLiteral("lib/velkar/velkar-dock.exe");
    QTest::newRow("beside the program") << QStringList{beside} << beside;
    QTest::newRow("where the package puts it") << QStringList{packaged} << packaged;
    QTest::newRow("both: the one beside") << QStringList{beside, packaged} << beside;
    // With no host in either place the path beside the program is still returned, so the result is
    // not empty.
    QTest::newRow("none: named beside") << QStringList() << beside;
}

void TestControlsDock::defaultHost() {
    QFETCH(QStringList, hosts);
    QFETCH(QString, chosen);
    QTemporaryDir root;
    // The program's own folder is made in every row, since it is the argument even when it holds
    // no host.
    QVERIFY(QDir(root.path()).mkpath(QStringLiteral("bin")));
    for (const QString& host : hosts) {
        QVERIFY(QDir(root.path()).mkpath(QFileInfo(host).path()));
        QFile file(root.filePath(host));
        // An empty file is enough: the choice rests on whether a file is there, not on what it
        // holds.
        QVERIFY(file.open(QIODevice::WriteOnly));
    }
    QCOMPARE(DockOptions::defaultHostProgram(root.filePath(QStringLiteral("bin"))),
             root.filePath(chosen));
}

// --- Against the fake host -------------------------------------------------------------------

void TestControlsDock::callsCrossWithTheirExactTypes() {
    QTemporaryDir work;
    test::CurrentFolder cwd(work.path()); // the host must start in the program's working folder
    // The answer returns 1 and also changes argument 1, the folder, to show that a value given
    // back by reference reaches the caller.
    Rig rig(QStringLiteral("on call 1 10 => ok i2:1 1=str:Z:%5Cother%5Cplace%5C\n"
                           "on call 1 11 => ok i2:1\n"));
    // The blank and the æ make sure that the path needs encoding on its way to the host.
    const QString data = rig.dir.path() + QStringLiteral("/data æ/");
    const QString hostData = encodeText(toHostPath(data, rig.options.paths));
    const QString image = rig.dir.path() + QStringLiteral("/Temp.s32");
    const QString hostImage = encodeText(toHostPath(image, rig.options.paths));
    // Clears a value that the test's own environment may carry, so the -all in the logged start
    // line has to come from the dock.
    qunsetenv("WINEDEBUG");

    // A fetch, then an OS-version query and a load, as the window makes them.
    PenLink& link = rig.dock->link;
    PenLoader& loader = rig.dock->loader;
    configureAsTheFetchDoes(link, 3);
    loader.setPort(3);
    loader.WakeUp();
    QString folder = data;
    // The folder goes out as ref-str because the control may write to it; the pattern is a plain
    // str.
    QCOMPARE(link.ReceiveFiles(1, folder, QStringLiteral("&&&&&&")), qint16{1});
    QCOMPARE(folder, QStringLiteral("/other/place/")); // read back, as a local path
    link.SetProperty(7, qint32{3000});
    // The empty first name must survive as an item of the list; it shows as the comma straight
    // after strs: in request 16.
    QCOMPARE(link.SendFiles({QString(), QStringLiteral("OK.txt")}, QStringLiteral("&&&&&&")),
             qint16{1});
    qint16 port = 3;
    // The same property as setPort sets, but passed by reference: request 12 carries i2:3 and
    // request 17 ref-i2:3.
    loader.setPortByReference(port);
    loader.QueryOsVersion();
    loader.setFileName(image);
    loader.LoadFile();

    // One count of ids runs through both controls. Each control is created at its first use, so
    // the link gets handle 1, and the loader gets handle 2 at request 11, after the link has been
    // set up.
    const QStringList expected{
        QStringLiteral("start cwd=%1 WINEDEBUG=-all").arg(QDir(work.path()).canonicalPath()),
        "1 create NETOLibCtl.NetoCtl",
        "2 put 1 2 i4:19200",
        "3 put 1 4 i2:8",
        "4 put 1 1 i2:3",
        "5 put 1 9 i4:1",
        "6 put 1 3 i2:0",
        "7 put 1 6 i4:1000",
        "8 put 1 7 i4:10000",
        "9 put 1 8 i4:5",
        "10 put 1 5 i2:0",
        "11 create LoadDllLib_1_1Ctl.LoadDll",
        "12 put 2 1 i2:3",
        "13 call 2 9",
        "14 call 1 10 i4:1 ref-str:" + hostData + " str:&&&&&&",
        "15 put 1 7 i4:3000",
        "16 call 1 11 strs:,OK.txt str:&&&&&&",
        "17 put 2 1 ref-i2:3",
        "18 call 2 6",
        "19 put 2 2 str:" + hostImage,
        "20 call 2 4",
    };
    // The whole log is compared, so an extra request, such as a property sent twice, fails as
    // surely as a missing one.
    QCOMPARE(rig.log(), expected);
    // The expected path was built with the dock's own helpers, so its beginning and end are
    // checked here against fixed text.
    QVERIFY(hostData.startsWith(QStringLiteral("Z:\\")));
    QVERIFY(hostData.endsWith(QStringLiteral("\\data%20%C3%A6\\")));
    QVERIFY2(rig.dialogs.shown.isEmpty(), qPrintable(rig.dialogs.texts().join(u'\n')));
}

void TestControlsDock::eventsComeDuringTheCallAndLaterInOrder() {
    Rig rig(QStringLiteral(
        "on call 1 10 => say ev 1 1 TransferProgress i4:0 i2:12 i4:0 | "
        "say ev 1 1 TransferProgress i4:0 i2:40 i4:0 | ok i2:1 | sleep 100 | "
        "say ev 1 1 TransferProgress i4:0 i2:100 i4:0 | "
        "say ev 1 2 TransferStatus i2:1000 str:Ferdig%20%C3%A6%C3%B8%C3%A5 i4:0 i4:7\n"
        "on call 2 6 => ok empty | sleep 100 | "
        "say ev 2 3 ProgressStatus i2:3 i2:0 i2:0 str:XBQ%20V2.05\n"
        "on call 2 9 => say ev 2 3 - i2:3 i2:0 i2:0 str:WAKEUP%20COMPLETE | ok empty\n"));
    // One list takes the events of both controls, so their order among each other is checked too.
    QStringList seen;
    PenLink& link = rig.dock->link;
    PenLoader& loader = rig.dock->loader;
    QObject::connect(&link, &PenLink::TransferProgress, [&](qint32, qint16 count, qint32) {
        seen << QStringLiteral("progress %1").arg(count);
    });
    QObject::connect(&link, &PenLink::TransferStatus,
                     [&](qint16 code, const QString& text, qint32, qint32 fourth) {
                         seen << QStringLiteral("status %1 %2 %3").arg(code).arg(text).arg(fourth);
                     });
    QObject::connect(&loader, &PenLoader::ProgressStatus,
                     [&](qint16 port, qint16 percentage, qint16 status, const QString& text) {
                         seen << QStringLiteral("loader %1 %2 %3 %4")
                                     .arg(port)
                                     .arg(percentage)
                                     .arg(status)
                                     .arg(text);
                     });

    // Using the link first also makes it handle 1 and the loader handle 2, which the script counts
    // on.
    link.SetProperty(PenLink::Port, qint16{3}); // the host starts here; no event inside a set
    QVERIFY(seen.isEmpty());
    QString folder = QStringLiteral("/data/");
    QCOMPARE(link.ReceiveFiles(1, folder, QStringLiteral("&&&&&&")), qint16{1});
    QCOMPARE(folder, QStringLiteral("/data/")); // nothing came back by reference: unchanged
    QVERIFY2(rig.dialogs.shown.isEmpty(), qPrintable(rig.dialogs.texts().join(u'\n')));
    // The two events before the answer came during the call; the rest comes from the event loop.
    QCOMPARE(seen, (QStringList{"progress 12", "progress 40"}));
    // Runs the event loop until the two late events are there; the script sends them about 100 ms
    // after the answer.
    QTRY_COMPARE(seen.size(), 4);
    QCOMPARE(seen.mid(2), (QStringList{"progress 100", "status 1000 Ferdig æøå 7"}));

    // The loader's event without a name is its one event.
    loader.WakeUp();
    // The host sent this event before its answer, so it is there as soon as WakeUp returns,
    // without a turn of the event loop.
    QCOMPARE(seen.last(), QStringLiteral("loader 3 0 0 WAKEUP COMPLETE"));
    loader.QueryOsVersion();
    // Here the answer came first, so the count is still 5 when the call returns; the version text
    // follows through the event loop.
    QCOMPARE(seen.size(), 5);
    QTRY_COMPARE(seen.size(), 6);
    QCOMPARE(seen.last(), QStringLiteral("loader 3 0 0 XBQ V2.05"));
    QVERIFY(rig.dialogs.shown.isEmpty());
}

// Only the silence limit is lowered. The limit for the hello keeps the Rig's 3000 ms, so starting
// the process does not have to fit within 350 ms.
void TestControlsDock::everyLineRestartsTheSilenceLimit() {
    // A receive of 0.6 s with a line every 0.2 s stays within a limit of 0.35 s of silence.
    Rig rig(QStringLiteral("on call 1 10 => sleep 200 | say ev 1 1 TransferProgress i4:0 i2:1 i4:0 "
                           "| sleep 200 | say ev 1 1 TransferProgress i4:0 i2:2 i4:0 | sleep 200 "
                           "| ok i2:1\n"),
            [](DockOptions& o) { o.silenceLimitMs = 350; });
    QSignalSpy progress(&rig.dock->link, &PenLink::TransferProgress);
    QString folder = QStringLiteral("/data/");
    QCOMPARE(rig.dock->link.ReceiveFiles(1, folder, QStringLiteral("&&&&&&")), qint16{1});
    QCOMPARE(progress.size(), 2);
    QVERIFY(rig.dialogs.shown.isEmpty());
}

void TestControlsDock::faults_data() {
    QTest::addColumn<QString>("script");
    QTest::addColumn<QString>("setup"); // "", "no host", "no wine", "short limits"
    // The failure codes share the return value with the control's own results, and ReceiveFiles
    // gives either one as a 16-bit number.
    QTest::addColumn<int>("result");    // of ReceiveFiles
    QTest::addColumn<QString>("message");
    QTest::addColumn<bool>("hostKeepsRunning");

    // The frame of every message about a broken connection; each row fills %1 with its own cause.
    const QString broken = QStringLiteral("Forbindelsen med dokkprogrammet ble brutt (%1).") +
                           kNewLine +
                           QStringLiteral("Sjekk at dokken er koblet til, og prøv igjen.");
    QTest::newRow("host missing")
        << ""
        << "no host" << int(HostUnavailable)
        << "Finner ikke dokkprogrammet velkar-dock.exe (/nowhere/velkar-dock.exe)." + kNewLine +
               "Installer Velkar på nytt, eller sett VELKAR_DOCK_HOST til dokkprogrammets sti."
        << false;
    // The fake host exists in this row; what cannot be found is the Wine program named in the
    // setup.
    QTest::newRow("wine missing")
        << ""
        << "no wine" << int(HostUnavailable)
        << "Finner ikke Wine (velkar-no-such-wine), som trengs for å nå pennens dokk." + kNewLine +
               "Installer Wine, eller sett VELKAR_WINE til Wine-programmets sti."
        << false;
    // A refused create is a proper answer from a working host, so the process goes on running.
    // This code and the one in the next row both mean that the control is not installed, and they
    // share one message.
    QTest::newRow("control not registered")
        << "on create NETOLibCtl.NetoCtl => error 80040154 Klassen%20er%20ikke%20registrert"
        << "" << int(ControlUnavailable)
        << "Pennens styringsprogram (NETOLibCtl.NetoCtl) er ikke installert for denne brukeren." +
               kNewLine + "Installer driverpakken fra pennens produsent i Wine-prefikset %PREFIX%."
        << true;
    QTest::newRow("ProgID unknown")
        << "on create NETOLibCtl.NetoCtl => error 800401F3 Invalid%20class%20string"
        << "" << int(ControlUnavailable)
        << "Pennens styringsprogram (NETOLibCtl.NetoCtl) er ikke installert for denne brukeren." +
               kNewLine + "Installer driverpakken fra pennens produsent i Wine-prefikset %PREFIX%."
        << true;
    // Any other code could have many causes, so the message shows the code and the control's own
    // text.
    QTest::newRow("control cannot be created")
        << "on create NETOLibCtl.NetoCtl => error 80004005 Uspesifisert%20feil"
        << "" << int(ControlUnavailable)
        << "Pennens styringsprogram (NETOLibCtl.NetoCtl) kunne ikke startes (80004005 "
           "Uspesifisert feil)." +
               kNewLine + "Installer driverpakken fra pennens produsent i Wine-prefikset %PREFIX%."
        << true;
    QTest::newRow("control refuses the call")
        << "on call 1 10 => error 80020005 Type%20mismatch"
        << "" << int(CallRefused)
        << "Pennens styringsprogram avviste kallet ReceiveFiles (80020005 Type mismatch)." +
               kNewLine +
               "Sjekk at dokken er koblet til og at driverpakken fra pennens produsent er riktig "
               "installert, og prøv igjen."
        << true;
    // The line is well formed, so the connection stands and the host is kept; only the type is
    // wrong, text where a 16-bit number is expected.
    QTest::newRow("result of another type")
        << "on call 1 10 => ok str:1"
        << "" << int(CallRefused)
        << "Pennens styringsprogram ga et uventet svar på kallet ReceiveFiles (resultatet str:1)." +
               kNewLine +
               "Sjekk at driverpakken fra pennens produsent er riktig installert, og prøv igjen."
        << true;
    // The event is written before the process ends and must still be delivered, which faults
    // checks for this row by its name.
    QTest::newRow("host dies in the call")
        << "on call 1 10 => say ev 1 1 TransferProgress i4:0 i2:5 i4:0 | exit 7"
        << "" << int(ConnectionBroken) << broken.arg("dokkprogrammet avsluttet med kode 7")
        << false;
    QTest::newRow("host crashes in the call")
        << "on call 1 10 => crash"
        << "" << int(ConnectionBroken) << broken.arg("dokkprogrammet krasjet") << false;
    // The limit is 300 ms here, but the message speaks in whole seconds and says 1, not 0.
    QTest::newRow("host falls silent in the call")
        << "on call 1 10 => silent"
        << "short limits" << int(ConnectionBroken)
        << broken.arg("dokkprogrammet svarte ikke på 1 sekund") << false;
    // After a line that cannot be read, later answers can no longer be matched to requests, so the
    // connection is given up and the host ended.
    QTest::newRow("garbage instead of the answer")
        << "on call 1 10 => say hei på deg"
        << "" << int(ConnectionBroken) << broken.arg("uforståelig svar «hei på deg»") << false;
    // The line is valid in itself, but no request 99 was sent; taking its result would give the
    // call somebody else's answer.
    QTest::newRow("answer to another request")
        << "on call 1 10 => say 99 ok i2:1"
        << "" << int(ConnectionBroken)
        << broken.arg("svar på en forespørsel som ikke ble sendt (99 ok i2:1)") << false;
    // An error without an id means that the two sides disagree on the protocol. That breaks the
    // connection, unlike an error carrying the request's id, which only refuses the call.
    QTest::newRow("host did not understand")
        << "on call 1 10 => say - error 80070057 malformed%20request"
        << "" << int(ConnectionBroken)
        << broken.arg("dokkprogrammet forstod ikke forespørselen: 80070057 malformed request")
        << false;
    // A line of more than 70000 characters is over the dock's limit; without one, a host that
    // never ended its line could fill the memory.
    QTest::newRow("overlong line")
        << "on call 1 10 => say " + QString(70000, u'x') << "" << int(ConnectionBroken)
        << broken.arg("en linje fra dokkprogrammet var for lang") << false;
    // The host starts but keeps back its hello, so the hello limit runs out before any request is
    // answered.
    QTest::newRow("no hello") << "hello none"
                              << "short limits" << int(ConnectionBroken)
                              << broken.arg("dokkprogrammet svarte ikke på 1 sekund") << false;
    // The first hello is the script's own command and the rest is the line it sends. The line
    // parses, and it is the version number that is refused.
    QTest::newRow("another protocol version")
        << "hello hello velkar-dock 2"
        << "" << int(ConnectionBroken) << broken.arg("dokkprogrammet taler versjon 2, ventet 1")
        << false;
    // What the host wrote to its error output is added after the exit code, as it is often the
    // only hint of why a start failed.
    QTest::newRow("host ends before its hello, telling why")
        << "startup stderr wine: could not load kernel32.dll | exit 1"
        << "" << int(ConnectionBroken)
        << broken.arg("dokkprogrammet avsluttet med kode 1: wine: could not load kernel32.dll")
        << false;
}

void TestControlsDock::faults() {
    QFETCH(QString, script);
    QFETCH(QString, setup);
    QFETCH(int, result);
    QFETCH(QString, message);
    QFETCH(bool, hostKeepsRunning);

    // The setup changes options and not the script, since these faults lie in how the host is
    // found or how long it is waited for.
    Rig rig(script, [&](DockOptions& o) {
        if (setup == QStringLiteral("no host"))
            o.hostProgram = QStringLiteral("/nowhere/velkar-dock.exe");
        if (setup == QStringLiteral("no wine"))
            o.wineProgram = QStringLiteral("velkar-no-such-wine");
        if (setup == QStringLiteral("short limits"))
            o.helloLimitMs = o.silenceLimitMs = 300;
    });
    // The prefix lies in the Rig's temporary folder, so its path is known only now; rows without
    // the mark are left unchanged.
    message.replace(QStringLiteral("%PREFIX%"), rig.options.paths.winePrefix);
    QSignalSpy progress(&rig.dock->link, &PenLink::TransferProgress);

    QElapsedTimer timer;
    timer.start();
    QString folder = QStringLiteral("/data/");
    // The first call also starts the host and creates the control, so faults from those steps
    // surface as the result of ReceiveFiles.
    QCOMPARE(rig.dock->link.ReceiveFiles(1, folder, QStringLiteral("&&&&&&")), qint16(result));
    // The bound lies below the Rig's 3000 ms limits, so a dead host or a bad line that was noticed
    // only by running out of time would fail here.
    QVERIFY2(timer.elapsed() < 2500, "a fault is met within its limit, not hung on");
    QCOMPARE(folder, QStringLiteral("/data/")); // the caller's folder is left as it was
    // A process id of 0 means that no host runs.
    QCOMPARE(rig.dock->host.processId() != 0, hostKeepsRunning);
    // The tag is a plain C string; wrapping the other side in a QByteArray compares the characters
    // and not the addresses.
    if (QTest::currentDataTag() == QByteArray("host dies in the call"))
        QCOMPARE(progress.size(), 1); // what came before the death still counts

    // Told from the event loop, never inside the call; once.
    QVERIFY(rig.dialogs.shown.isEmpty());
    // Waits for the message that was put off; the check before it has shown that the call itself
    // opened no dialog, so the caller could finish its own work first.
    QTRY_COMPARE(rig.dialogs.shown.size(), 1);
    QCOMPARE(rig.dialogs.shown[0].kind, QStringLiteral("error"));
    QCOMPARE(rig.dialogs.shown[0].text, message);
}

void TestControlsDock::aFaultIsToldOncePerOperation() {
    // With no host to find, every request meets the same fault, which makes a repeated message
    // easy to provoke.
    Rig rig(QString(), [](DockOptions& o) { o.hostProgram = QStringLiteral("/nowhere/x.exe"); });
    QWidget window;
    // The dock needs the window to see where an operation ends: while it is disabled, one and the
    // same operation is under way.
    rig.dock->host.setWindow(&window);
    PenLink& link = rig.dock->link;

    // A fetch: the window is disabled from its start to its end.
    window.setEnabled(false);
    // Nine properties are set and then the loader is used twice; each of these fails, and together
    // they may give one message.
    configureAsTheFetchDoes(link, 3);
    rig.dock->loader.setPort(3);
    rig.dock->loader.WakeUp();
    QTRY_COMPARE(rig.dialogs.shown.size(), 1);
    QString folder = QStringLiteral("/data/");
    // The caller still gets the failure code, although the user is not told again.
    QCOMPARE(link.ReceiveFiles(1, folder, QStringLiteral("&&&&&&")), qint16(HostUnavailable));
    // A second message would come through the event loop, so the loop must run for a moment before
    // the count means anything.
    QTest::qWait(20);
    QCOMPARE(rig.dialogs.shown.size(), 1);
    // Ends the operation, so that the next fault is told anew.
    window.setEnabled(true);

    // The OS-version button does not disable the window: its two calls still give one message.
    rig.dock->loader.setPort(3);
    // Both calls fail before the event loop runs again, and that alone makes them one operation
    // here.
    rig.dock->loader.QueryOsVersion();
    QTRY_COMPARE(rig.dialogs.shown.size(), 2);
    QTest::qWait(20);
    QCOMPARE(rig.dialogs.shown.size(), 2);
}

void TestControlsDock::aNewHostGetsThePropertiesAgain() {
    // The first host dies in the receive; the next operation starts a new one, which creates the
    // control again and gets the properties it had before the call.
    Rig rig(QStringLiteral("once call 1 10 => exit 3\non call 1 10 => ok i2:1\n"));
    PenLink& link = rig.dock->link;
    link.SetProperty(PenLink::BaudRate, qint32{19200});
    link.SetProperty(PenLink::Port, qint16{3});
    QString folder = QStringLiteral("/d/");
    // The host ends in the middle of the call, and the dock does not repeat the receive by itself:
    // the caller gets the failure and decides.
    QCOMPARE(link.ReceiveFiles(1, folder, QStringLiteral("&&&&&&")), qint16(ConnectionBroken));
    QTRY_COMPARE(rig.dialogs.shown.size(), 1);
    // This replaces the remembered 3. The new host must get the port once, as 4, in the place it
    // had after the baud rate.
    link.SetProperty(PenLink::Port, qint16{4}); // a new operation sets the port again
    QCOMPARE(link.ReceiveFiles(1, folder, QStringLiteral("&&&&&&")), qint16{1});
    // Holds what the last host received: the list is emptied at each start line, so the requests
    // to the first host fall away.
    QStringList secondHost;
    for (const QString& line : rig.log()) {
        if (line.startsWith(QStringLiteral("start")))
            secondHost.clear();
        else
            secondHost << line.section(u' ', 1); // without the id
    }
    // The control is created first, then gets its properties in the order they were first set, and
    // only then the call.
    QCOMPARE(secondHost,
             (QStringList{"create NETOLibCtl.NetoCtl", "put 1 2 i4:19200", "put 1 1 i2:4",
                          "call 1 10 i4:1 ref-str:Z:\\d\\ str:&&&&&&"}));
    // The restart itself is silent; the one message is still that of the first host's end.
    QCOMPARE(rig.dialogs.shown.size(), 1);
}

void TestControlsDock::aHostDyingWhileIdleIsReported() {
    // The host ends a while after it answered; the events it wrote first are delivered, then
    // the user learns that the dock is gone.
    Rig rig(QStringLiteral("on call 2 4 => ok empty | sleep 50 | "
                           "say ev 2 3 ProgressStatus i2:3 i2:40 i2:1 str:Laster | exit 9\n"));
    // Creates the link before the loader, so that the loader has handle 2, as the script expects.
    rig.dock->link.SetProperty(PenLink::Port, qint16{3});
    QSignalSpy status(&rig.dock->loader, &PenLoader::ProgressStatus);
    rig.dock->loader.LoadFile();
    QTRY_COMPARE(rig.dialogs.shown.size(), 1);
    // The event was written before the process ended, and it must not be lost when the end is
    // noticed.
    QCOMPARE(status.size(), 1);
    QVERIFY(rig.dialogs.shown[0].text.contains(
        QStringLiteral("(dokkprogrammet avsluttet med kode 9)")));
    QCOMPARE(rig.dock->host.processId(), qint64{0});
}

void TestControlsDock::theHostEndsWithTheDock_data() {
    QTest::addColumn<QString>("script");
    QTest::newRow("ends when its input closes") << QString();
    // This host goes on after its input closes, so the dock has to kill it once its wait is over.
    QTest::newRow("lingers and is killed") << QStringLiteral("ignore-eof");
}

void TestControlsDock::theHostEndsWithTheDock() {
    QFETCH(QString, script);
    // Shorter than the Rig's 1000 ms, so the row with the lingering host does not hold up the run.
    Rig rig(script, [](DockOptions& o) { o.stopWaitMs = 200; });
    rig.dock->link.SetProperty(PenLink::Port, qint16{3});
    // Read while the dock lives, because afterwards there is nothing left to ask.
    const qint64 pid = rig.dock->host.processId();
    QVERIFY(pid > 0);
    QVERIFY(processAlive(pid));
    // Destroys the dock alone. The check that follows does not wait, so the host must be gone by
    // the time the destructor returns.
    rig.dock.reset();
    QVERIFY(!processAlive(pid));
}

void TestControlsDock::theHostEndsWhenTheProgramIsKilled() {
    QTemporaryDir dir;
    QFile script(dir.filePath(QStringLiteral("script")));
    QVERIFY(script.open(QIODevice::WriteOnly));
    // With this rule the host does not end when its input closes, so the death of its owner must
    // reach it in some other way.
    script.write("ignore-eof\n");
    script.close();
    QProcess owner;
    // A separate program owns the dock here, because the test cannot kill its own process and
    // still check what follows.
    owner.start(QStringLiteral(VELKAR_DOCK_OWNER),
                {QStringLiteral(VELKAR_FAKE_DOCK_HOST), script.fileName()});
    QVERIFY(owner.waitForStarted());
    QVERIFY(owner.waitForReadyRead(5000));
    const QByteArray line = owner.readLine().trimmed();
    QVERIFY2(line.startsWith("host "), line.constData());
    // The owner tells the host's id on a line such as "host 4711"; the five characters before the
    // number are skipped.
    const qint64 pid = line.mid(5).toLongLong();
    QVERIFY(pid > 0 && processAlive(pid));
    ::kill(static_cast<pid_t>(owner.processId()), SIGKILL);
    // SIGKILL gives the owner no chance to run a destructor, so theHostEndsWithTheDock does not
    // cover this case.
    QVERIFY(owner.waitForFinished(5000));
    // The host is not a child of this test and ends in its own time after the owner, so the check
    // is repeated until it holds.
    QTRY_VERIFY(!processAlive(pid));
}

// The moc output is included below because the class with Q_OBJECT is defined in a source file and
// not in a header.
VELKAR_TEST_MAIN(TestControlsDock)
#include "test_controls_dock.moc"
