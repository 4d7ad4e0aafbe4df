// The program's side of the maker's controls against a scripted fake dock host (a real
// process speaking the line protocol): the exact values that cross, events during and after a
// call, and every fault the dock can meet.
#include "app/DockFaultText.h"
#include "app/DockStatus.h"
#include "app/PortTexts.h"
#include "common/OperationFlag.h"
#include "devices/controls/ControlsDock.h"
#include "tests/support/CurrentFolder.h"
#include "tests/support/FakeWine.h"
#include "tests/support/Fakes.h"
#include "tests/support/TestMain.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <csignal>
#include <memory>

using namespace velkar;
using namespace velkar::dock;

namespace {

// The messages under test break their lines with CR LF and are compared whole, so the expected
// texts are put together with this constant; a bare line feed in its place would fail the
// comparison.
const QString kNewLine = QStringLiteral("\r\n");

// A fake host with its script and request log in a temporary folder, and the dock on it.
struct Rig {
    // Sets the defaults shared by the tests, lets the test's tweak override them, and builds the
    // dock last, so that the dock is constructed with the tweaked values. A test that wants
    // another limit or host has to say so in the tweak.
    explicit Rig(const QString& script, const std::function<void(DockOptions&)>& tweak = {}) {
        // Settled before the script is written, since the script's first line tells the host where
        // to log.
        logPath = dir.filePath(QStringLiteral("requests.log"));
        QFile file(dir.filePath(QStringLiteral("script")));
        // A constructor cannot leave the test with QVERIFY, which returns only from the function
        // it stands in, so a script that cannot be written ends the whole run.
        if (!file.open(QIODevice::WriteOnly))
            qFatal("cannot write the fake host's script");
        // The test's script follows the log line, and an empty one leaves a host with nothing but
        // its default answers. Both texts go in through a single arg call, so percent codes in the
        // script such as %20 are not taken for place markers.
        file.write(QStringLiteral("log %1\n%2\n").arg(logPath, script).toUtf8());
        // The host is another process, so the buffered text must be on disk before it can start
        // and read the file.
        file.close();
        options.hostProgram = QStringLiteral(VELKAR_FAKE_DOCK_HOST);
        options.hostArguments = {file.fileName()};
        // The prefix folder is named but not created. Paths still cross in their Wine form, the
        // fault row for a missing prefix relies on its absence, and a test that needs it on disk
        // has to make it.
        options.paths = PathStyle::underWine(dir.filePath(QStringLiteral("prefix")));
        // These limits are far below the real ones, yet longer than the 2500 ms that faults()
        // allows for a fault. A fault noticed only because 3000 ms of silence ran out would
        // therefore fail there, unless its row shortens the limits itself.
        options.helloLimitMs = 3000;
        options.silenceLimitMs = 3000;
        options.stopWaitMs = 1000;
        options.faultText = dockFaultText; // the program's texts
        options.activityText = dockActivityText;
        options.portTexts = portTexts();
        // The default tweak is an empty std::function, and calling that would throw.
        if (tweak)
            tweak(options);
        dock = std::make_unique<ControlsDock>(dialogs, options);
    }

    // The requests the host received (ids and all), and its "start" lines.
    QStringList log() const {
        // The log exists only once a host has started and written to it, so a file that cannot be
        // opened reads as no requests. The file spans the hosts of one Rig, and each new one
        // begins with a "start" line.
        QFile file(logPath);
        if (!file.open(QIODevice::ReadOnly))
            return {};
        return QString::fromUtf8(file.readAll()).split(u'\n', Qt::SkipEmptyParts);
    }

    // Members are destroyed in reverse order. The folder comes first and the dock last, so the
    // dock goes while its dialogs and the host's script and log are still there.
    QTemporaryDir dir;
    QString logPath;
    test::ScriptedDialogs dialogs;
    DockOptions options;
    std::unique_ptr<ControlsDock> dock;
};

// What the fetch sets on the pen link before it receives.
void configureAsTheFetchDoes(PenLink& link, qint16 port) {
    // The integer widths are part of what is tested: qint32 crosses as i4 and qint16 as i2, so
    // this line gives "put 1 2 i4:19200" and the next "put 1 4 i2:8". The order is kept as well,
    // as requests 2 to 10 in callsCrossWithTheirExactTypes().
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

// Reads the process state that Linux keeps under /proc. A missing file means the process is gone.
// A zombie, state Z, counts as ended too: it has stopped running and only waits for its parent to
// collect it.
bool processAlive(qint64 pid) {
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return false;
    const QByteArray text = stat.readAll();
    // The state letter stands two places after the parenthesis that closes the program's name. The
    // name may hold blanks and parentheses itself, so the last one is sought: in "812 (fake host)
    // Z 1" it is at 14 and the state at 16. Without a parenthesis the index is -1 and the process
    // counts as gone.
    const qsizetype close = text.lastIndexOf(')');
    return close > 0 && text.size() > close + 2 && text[close + 2] != 'Z';
}

} // namespace

// Qt Test runs each private slot as a test, and a slot named with _data fills the rows with which
// its namesake is run, once per row. The first tests call conversion and choice functions
// directly; most of the later ones build a Rig of their own, make calls on the link or loader, and
// then look at results, signals, the host's log and the dialogs. Handles follow the order of
// creation, so a script that names handle 2 for the loader needs the link to be used first.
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
    void limitsOfTheRealDock();
    void defaultHost_data();
    void defaultHost();

    void callsCrossWithTheirExactTypes();
    void eventsComeDuringTheCallAndLaterInOrder();
    void everyLineRestartsTheSilenceLimit();
    void eventsAreReadOnlyWhereTheProgramReads_data();
    void eventsAreReadOnlyWhereTheProgramReads();
    void aLongCallIsWaitedForAndShown();
    void aPortThatLeadsNowhereWakesNothing();
    void aStoredLicenceKeyGoesWithTheCreation();
    void theTraceKeepsEveryLineButTheKey();
    void faults_data();
    void faults();
    void aFaultIsToldOncePerOperation();
    void theNextOperationIsToldAgain();
    void aNewHostGetsThePropertiesAgain();
    void aHostDyingWhileIdleIsReported();
    void aControlWindowBetweenCallsIsShown();
    void portProblemsAreSaid_data();
    void portProblemsAreSaid();
    void portsAboveNineAreWarnedOf_data();
    void portsAboveNineAreWarnedOf();
    void mappingAPortEndsTheRunningHost();
    void theHostEndsWithTheDock_data();
    void theHostEndsWithTheDock();
    void theHostEndsWhenTheProgramIsKilled();
};

// --- Pure pieces ---------------------------------------------------------------------------

void TestControlsDock::texts_data() {
    // Blank, comma and line end are coded because they have a meaning in the protocol: a blank
    // parts the fields, a comma parts the texts of a list, and a line end closes the message. The
    // percent sign is coded because it opens a code. Colon, backslash, ampersand and tilde stay as
    // they are.
    QTest::addColumn<QString>("text");
    QTest::addColumn<QByteArray>("encoded");
    QTest::newRow("empty") << QString() << QByteArray();
    QTest::newRow("pattern") << QStringLiteral("&&&&&&") << QByteArray("&&&&&&");
    QTest::newRow("blank, percent, comma")
        << QStringLiteral("a b%c,d") << QByteArray("a%20b%25c%2Cd");
    QTest::newRow("wine path") << QStringLiteral("Z:\\home\\u\\data\\")
                               << QByteArray("Z:\\home\\u\\data\\");
    // Letters outside ASCII are coded byte by byte from UTF-8, so each of these three gives two
    // codes: æ becomes %C3%A6.
    QTest::newRow("Norwegian") << QStringLiteral("Ferdig æøå")
                               << QByteArray("Ferdig%20%C3%A6%C3%B8%C3%A5");
    QTest::newRow("line ends and tilde") << QStringLiteral("a\r\nb~") << QByteArray("a%0D%0Ab~");
}

// Checks both directions for each row: the coded form must match exactly, and decoding it must
// give the text back. decodeText() returns an optional, so a refused input would differ from even
// the empty text.
void TestControlsDock::texts() {
    QFETCH(QString, text);
    QFETCH(QByteArray, encoded);
    QCOMPARE(encodeText(text), encoded);
    QCOMPARE(decodeText(encoded), std::optional<QString>(text));
    // Lower-case hex and encoded characters that need no encoding are read as well.
    QCOMPARE(decodeText("Z%3A%5Cdata%5c"), std::optional<QString>(QStringLiteral("Z:\\data\\")));
}

// Each row pairs a raw line with the reading that hostLines() rebuilds from the parsed fields.
// Lines the parser must accept come first. The later rows, from the one with two blanks on, differ
// from a valid line in a detail and must be refused.
void TestControlsDock::hostLines_data() {
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<QString>("reading"); // empty: not a protocol line
    QTest::newRow("hello") << QByteArray("hello velkar-dock 1") << "hello 1";
    // A host that ends its lines with CR LF leaves the CR behind when the line is cut at LF. It
    // has to be dropped, or it would become part of the last field, such as the text in the next
    // row.
    QTest::newRow("hello, CR") << QByteArray("hello velkar-dock 1\r") << "hello 1";
    QTest::newRow("event ending in a text, CR LF")
        << QByteArray("ev 1 2 TransferStatus i2:1000 str:Ferdig\r")
        << "ev 1 2 TransferStatus i2:1000 str:Ferdig";
    QTest::newRow("hello naming its architecture")
        << QByteArray("hello velkar-dock 2 x86") << "hello 2 x86";
    QTest::newRow("busy") << QByteArray("busy 4 12") << "busy 4 12";
    QTest::newRow("window") << QByteArray("window 4 Feil%20i%20Neto") << "window 4 Feil i Neto";
    // A lone "-" stands for an empty title, since an empty field would not be seen between blanks.
    // The reading ends in a blank because the empty title is still joined as a part of its own.
    QTest::newRow("window without title") << QByteArray("window 4 -") << "window 4 ";
    // Details are named values after the error text. The reading lists them by key, so missing
    // comes before server although the line has them the other way round.
    QTest::newRow("error with details")
        << QByteArray("1 error 8007007E Module%20not%20found server=str:C:%5CNeto.DLL "
                      "missing=str:MSVBVM60.DLL")
        << "error 1 8007007E Module not found missing=str:MSVBVM60.DLL server=str:C:\\Neto.DLL";
    // The values must survive parsing and formatting digit for digit. ui4:4000000000 does not fit
    // a signed 32-bit number, and a currency amount keeps its four decimals, as in cy:-0.0001.
    QTest::newRow("every number a control may give")
        << QByteArray("ev 1 1 - i1:-5 ui1:200 ui2:65535 ui4:4000000000 int:-7 uint:7 r4:0.1 "
                      "cy:-0.0001 date:45000.25 dec:-123.45 r8:-0.1")
        << "ev 1 1  i1:-5 ui1:200 ui2:65535 ui4:4000000000 int:-7 uint:7 r4:0.1 cy:-0.0001 "
           "date:45000.25 dec:-123.45 r8:-0.1";
    // A bare number after ok is the handle of a new control. It has no type prefix, which sets it
    // apart from a returned value such as i2:1.
    QTest::newRow("create answer") << QByteArray("1 ok 7") << "ok 1 handle 7";
    QTest::newRow("put answer") << QByteArray("2 ok") << "ok 2";
    QTest::newRow("describe answer")
        << QByteArray("3 ok view=str:32 server=str:C:%5CNeto.DLL licensed=bool:1")
        << "ok 3 licensed=bool:1 server=str:C:\\Neto.DLL view=str:32";
    // What a call hands back by reference follows the result as position=value, so 1=str: is the
    // new content of the argument at position 1.
    QTest::newRow("call answer, by reference")
        << QByteArray("4 ok i2:1 1=str:Z%3A%5Cx%5C") << "ok 4 i2:1 1=str:Z:\\x\\";
    QTest::newRow("call answer, nothing returned") << QByteArray("5 ok empty") << "ok 5 empty";
    QTest::newRow("error") << QByteArray("6 error 80040154 Klassen%20er%20ikke%20registrert")
                           << "error 6 80040154 Klassen er ikke registrert";
    // With "-" in place of an id the host says that it could not tell which request it is
    // answering; this is read as id -1, which no request has.
    QTest::newRow("error without id") << QByteArray("- error 80070057 malformed%20request")
                                      << "error -1 80070057 malformed request";
    QTest::newRow("event") << QByteArray("ev 1 1 TransferProgress i4:0 i2:12 i4:0")
                           << "ev 1 1 TransferProgress i4:0 i2:12 i4:0";
    QTest::newRow("event without name") << QByteArray("ev 2 7 - i2:-5 strs:,OK.txt bool:1 vt:17")
                                        << "ev 2 7  i2:-5 strs:,OK.txt bool:1 vt:17";
    // From here on the lines must be refused. Fields are parted by exactly one blank, so a second
    // blank, or one at the end, makes an empty field.
    QTest::newRow("two blanks") << QByteArray("2  ok") << "";
    QTest::newRow("trailing blank") << QByteArray("2 ok ") << "";
    QTest::newRow("id 0") << QByteArray("0 ok") << "";
    // A value has to fit its declared type: i2 ends at 32767, ui1 at 255, and ui4 takes no
    // negative number. An overflowing value refuses the whole line and is not cut down to size.
    QTest::newRow("i2 out of range") << QByteArray("3 ok i2:40000") << "";
    // The order within an answer is fixed: a result that comes after a by-reference value is not
    // accepted.
    QTest::newRow("result after by-reference") << QByteArray("3 ok 1=i2:1 i2:1") << "";
    QTest::newRow("bad percent") << QByteArray("3 ok str:a%2") << "";
    QTest::newRow("unknown type") << QByteArray("3 ok i8:1") << "";
    QTest::newRow("ui1 out of range") << QByteArray("3 ok ui1:256") << "";
    QTest::newRow("negative ui4") << QByteArray("3 ok ui4:-1") << "";
    QTest::newRow("currency without its four decimals") << QByteArray("3 ok cy:1.5") << "";
    QTest::newRow("decimal with an exponent") << QByteArray("3 ok dec:1e5") << "";
    QTest::newRow("busy without seconds") << QByteArray("busy 4") << "";
    QTest::newRow("detail without a name") << QByteArray("1 error 80004005 x =str:y") << "";
    QTest::newRow("hresult too short") << QByteArray("3 error 8004 x") << "";
    QTest::newRow("event without handle") << QByteArray("ev x 1 A") << "";
    QTest::newRow("chatter") << QByteArray("hei på deg") << "";
    QTest::newRow("hello of another program") << QByteArray("hello other-dock 1") << "";
}

// Parses the line and writes the fields back as one text, so that a single comparison covers the
// kind, the numbers, the texts and the values of a row.
void TestControlsDock::hostLines() {
    QFETCH(QByteArray, line);
    QFETCH(QString, reading);
    const std::optional<HostLine> parsed = parseHostLine(line);
    // An empty reading in the row means that the parser has to return nothing. This is checked
    // before the early return, so a line wrongly accepted or refused fails here.
    QCOMPARE(parsed.has_value(), !reading.isEmpty());
    if (!parsed)
        return;
    QStringList parts;
    // Each kind fills its own fields, and only those are written out. Handing on a field of
    // another kind would compare a default value.
    switch (parsed->kind) {
    case HostLine::Kind::Hello:
        parts << QStringLiteral("hello") << QString::number(parsed->version);
        if (!parsed->architecture.isEmpty())
            parts << parsed->architecture;
        break;
    case HostLine::Kind::Busy:
        parts << QStringLiteral("busy") << QString::number(parsed->id)
              << QString::number(parsed->seconds);
        break;
    case HostLine::Kind::Window:
        parts << QStringLiteral("window") << QString::number(parsed->id) << parsed->title;
        break;
    case HostLine::Kind::Ok:
        parts << QStringLiteral("ok") << QString::number(parsed->id);
        // "1 ok 7" and "2 ok" are both Ok lines; the flag tells whether a handle was given, so a
        // missing one does not read as handle 0.
        if (parsed->bareNumber)
            parts << QStringLiteral("handle") << QString::number(parsed->handle);
        for (auto it = parsed->details.begin(); it != parsed->details.end(); ++it)
            parts << it.key() + u'=' + QString::fromUtf8(formatValue(*it));
        break;
    case HostLine::Kind::Error:
        parts << QStringLiteral("error") << QString::number(parsed->id)
              << hresultText(parsed->hresult) << parsed->errorText;
        for (auto it = parsed->details.begin(); it != parsed->details.end(); ++it)
            parts << it.key() + u'=' + QString::fromUtf8(formatValue(*it));
        break;
    case HostLine::Kind::Event:
        parts << QStringLiteral("ev") << QString::number(parsed->handle)
              << QString::number(parsed->dispatchId) << parsed->eventName;
        break;
    }
    // Values come before by-reference ones, as on the line itself. An empty event name was added
    // as an empty part, which is why such a reading has two blanks in a row: "ev 1 1  i1:-5".
    for (const Value& value : parsed->values)
        parts << QString::fromUtf8(formatValue(value));
    for (auto it = parsed->byReference.begin(); it != parsed->byReference.end(); ++it)
        parts << QStringLiteral("%1=%2").arg(it.key()).arg(QString::fromUtf8(formatValue(*it)));
    QCOMPARE(parts.join(u' '), reading);
}

// Each row goes both ways: the local path to the host's form, and that form back. A trailing
// separator must be kept or left out exactly as given, and a relative path or a bare name gets no
// drive letter.
void TestControlsDock::paths_data() {
    QTest::addColumn<bool>("wine");
    QTest::addColumn<QString>("local");
    QTest::addColumn<QString>("host");
    QTest::addColumn<QString>("back"); // the local path that the host's form gives back
    QTest::newRow("data folder") << true << "/home/u/data/"
                                 << "Z:\\home\\u\\data\\"
                                 << "/home/u/data/";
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
    QTest::newRow("relative") << true << "data/"
                              << "data\\"
                              << "data/";
    QTest::newRow("bare name") << true << "OK.txt"
                               << "OK.txt"
                               << "OK.txt";
    // The expected form is computed here because native separators depend on the platform the test
    // runs on: backslashes on Windows, unchanged elsewhere.
    QTest::newRow("native") << false << "C:/Data/" << QDir::toNativeSeparators("C:/Data/")
                            << "C:/Data/";
}

void TestControlsDock::paths() {
    QFETCH(bool, wine);
    QFETCH(QString, local);
    QFETCH(QString, host);
    QFETCH(QString, back);
    // The prefix does not exist, so these rows also show that Z: leads to the root without any
    // link in a dosdevices folder.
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
    // The same kind of link that a Wine prefix holds for its drives: the name is the lower-case
    // letter with a colon, and the target is the drive's folder.
    QVERIFY(QFile::link(dir.filePath(QStringLiteral("drive_c")),
                        dir.filePath(QStringLiteral("prefix/dosdevices/c:"))));
    const PathStyle style = PathStyle::underWine(dir.filePath(QStringLiteral("prefix")));
    // The link is followed when the path is converted, so the expected folder is the canonical
    // one. The temporary folder may itself be reached through a link, and its plain name would
    // then not match.
    const QString drive = QDir(dir.filePath(QStringLiteral("drive_c"))).canonicalPath();
    // The folder u was never made: only the drive is looked up on disk, and the rest of the path
    // is added as text. A path that does not exist yet can therefore be converted too.
    QCOMPARE(fromHostPath(QStringLiteral("C:\\users\\u\\"), style), drive + "/users/u/");
    QCOMPARE(fromHostPath(QStringLiteral("c:\\"), style), drive + "/");
    QCOMPARE(fromHostPath(QStringLiteral("z:\\tmp"), style), QStringLiteral("/tmp"));
    // A drive that the prefix does not have stays as it was, for the caller to fail on.
    QCOMPARE(fromHostPath(QStringLiteral("D:\\x\\"), style), QStringLiteral("D:/x/"));
}

// The order of precedence is option, then environment, then setting. A source that is empty is
// passed over, and the case of the word does not matter.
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
    QTest::newRow("environment wins over setting") << false << "controls"
                                                   << "virtual" << true;
    QTest::newRow("environment wins the other way") << false << "virtual"
                                                    << "controls" << false;
    // A misspelt word must lead to the real controls. Taking it for the virtual pen would show
    // invented data to someone who expects the pen's own.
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
    // The function answers whether the virtual pen is chosen, while the column tells whether the
    // maker's controls are, hence the negation.
    QCOMPARE(!virtualPenChosen(option, environment, setting), controls);
}

// How long the program waits for the real host: a minute or two for Wine to start, half a
// minute of silence, ten minutes for a call that the host says is still running. The packaged
// host must be the 32-bit one; a host named by hand may be either.
void TestControlsDock::limitsOfTheRealDock() {
    // A host named in the tester's own environment would change the values below. The variable
    // belongs to the whole process, so it is also removed again after the second reading and does
    // not reach later tests.
    qunsetenv("VELKAR_DOCK_HOST");
    const DockOptions packaged = DockOptions::fromEnvironment();
    QCOMPARE(packaged.helloLimitMs, 120000);
    QCOMPARE(packaged.silenceLimitMs, 30000);
    QCOMPARE(packaged.callLimitMs, 600000);
    QCOMPARE(packaged.expectedArchitecture, QStringLiteral("x86"));
    QVERIFY(packaged.portProblem); // under Wine the port is checked before the pen is woken
    qputenv("VELKAR_DOCK_HOST", "/opt/test/velkar-dock.exe");
    const DockOptions named = DockOptions::fromEnvironment();
    qunsetenv("VELKAR_DOCK_HOST");
    QCOMPARE(named.hostProgram, QStringLiteral("/opt/test/velkar-dock.exe"));
    // A host chosen by hand carries no expected architecture, which is what lets either kind be
    // used.
    QCOMPARE(named.expectedArchitecture, QString());
}

void TestControlsDock::defaultHost_data() {
    QTest::addColumn<QStringList>("hosts"); // the hosts that exist, under a root folder
    QTest::addColumn<QString>("chosen");
    const QString beside = QStringLiteral("bin/velkar-dock.exe");
    const QString packaged = QStringLiteral("lib/velkar/velkar-dock.exe");
    QTest::newRow("beside the program") << QStringList{beside} << beside;
    QTest::newRow("where the package puts it") << QStringList{packaged} << packaged;
    QTest::newRow("both: the one beside") << QStringList{beside, packaged} << beside;
    // With no host found there is still a path to return, the one beside the program.
    QTest::newRow("none: named beside") << QStringList() << beside;
}

void TestControlsDock::defaultHost() {
    QFETCH(QStringList, hosts);
    QFETCH(QString, chosen);
    QTemporaryDir root;
    // This is the program's own folder, which is handed to the function in each row, including
    // those where no host lies in it.
    QVERIFY(QDir(root.path()).mkpath(QStringLiteral("bin")));
    for (const QString& host : hosts) {
        QVERIFY(QDir(root.path()).mkpath(QFileInfo(host).path()));
        // Opening for writing creates an empty file. That is enough, since the choice depends on
        // whether a host exists and not on what it holds.
        QFile file(root.filePath(host));
        QVERIFY(file.open(QIODevice::WriteOnly));
    }
    // The paths are compared as text, so the packaged host must come back as
    // root/lib/velkar/velkar-dock.exe and not with "bin/.." left in it.
    QCOMPARE(DockOptions::defaultHostProgram(root.filePath(QStringLiteral("bin"))),
             root.filePath(chosen));
}

// --- Against the fake host -------------------------------------------------------------------

void TestControlsDock::callsCrossWithTheirExactTypes() {
    // A whole session with both controls is compared with the host's log line by line, so a
    // request that is missing, doubled, out of order or of another type fails the test.
    QTemporaryDir work;
    test::CurrentFolder cwd(work.path()); // the host must start in the program's working folder
    Rig rig(QStringLiteral("on call 1 10 => ok i2:1 1=str:Z:%5Cother%5Cplace%5C\n"
                           "on call 1 11 => ok i2:1\n"));
    // The folder has a blank and an æ in its name, so that both the change to a Wine path and the
    // coding of the text show in the log.
    const QString data = rig.dir.path() + QStringLiteral("/data æ/");
    const QString hostData = encodeText(toHostPath(data, rig.options.paths));
    const QString image = rig.dir.path() + QStringLiteral("/Temp.s32");
    const QString hostImage = encodeText(toHostPath(image, rig.options.paths));
    // With the variable unset, the value in the host's start line can only come from the dock,
    // which is expected to set -all.
    qunsetenv("WINEDEBUG");

    // A fetch, then an OS-version query and a load, as the window makes them.
    PenLink& link = rig.dock->link;
    PenLoader& loader = rig.dock->loader;
    configureAsTheFetchDoes(link, 3);
    loader.setPort(3);
    loader.WakeUp();
    // The argument is passed by reference and is replaced by what the control hands back, so it
    // has to be a variable of its own and is compared after the call.
    QString folder = data;
    QCOMPARE(link.ReceiveFiles(1, folder, QStringLiteral("&&&&&&")), qint16{1});
    QCOMPARE(folder, QStringLiteral("/other/place/")); // read back, as a local path
    link.SetProperty(7, qint32{3000});
    // The empty first name must survive as an empty place in the list: it crosses as
    // "strs:,OK.txt", with nothing before the comma.
    QCOMPARE(link.SendFiles({QString(), QStringLiteral("OK.txt")}, QStringLiteral("&&&&&&")),
             qint16{1});
    // The same port is set twice on the loader, by value and by reference. The log keeps them
    // apart as i2:3 in request 12 and ref-i2:3 in request 17.
    qint16 port = 3;
    loader.setPortByReference(port);
    loader.QueryOsVersion();
    loader.setFileName(image);
    loader.LoadFile();

    // Request ids run on across both controls, while handles follow creation: 1 for the link, 2
    // for the loader. A put names handle, property and value; a call names handle, method and
    // arguments. Request 15 shows that a property set between two calls crosses on its own and
    // does not repeat the others.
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
    QCOMPARE(rig.log(), expected);
    // The expected log was built with the same conversion functions that the dock may use, so a
    // mistake in them would be on both sides. These two checks pin the form against fixed text.
    QVERIFY(hostData.startsWith(QStringLiteral("Z:\\")));
    QVERIFY(hostData.endsWith(QStringLiteral("\\data%20%C3%A6\\")));
    QVERIFY2(rig.dialogs.shown.isEmpty(), qPrintable(rig.dialogs.texts().join(u'\n')));
}

// The host fires the row's event during a call, and the seen column tells what reaches the
// program's slots. A value the program reads decides whether the event is passed on; an odd type
// in a place it does not read must not get in the way.
void TestControlsDock::eventsAreReadOnlyWhereTheProgramReads_data() {
    QTest::addColumn<QString>("event"); // fired by the host during a call
    QTest::addColumn<QString>("seen");  // what the contracts passed on; empty: nothing
    // The last two arguments are texts where numbers are expected. They arrive as 0, and the code
    // and the text still come through.
    QTest::newRow("status 1000 with texts in the unread places")
        << "ev 1 2 TransferStatus i2:1000 str:Ferdig str:COM3 str:OK"
        << "status 1000 Ferdig 0 0";
    // A list of texts cannot be read as one text and arrives empty, which leaves two blanks in the
    // expected line.
    QTest::newRow("status code in another width, by reference")
        << "ev 1 2 TransferStatus ui2:1000 vt:9 strs:a,b empty"
        << "status 1000  0 0";
    // A decimal is given as its text, 1.5. The last argument, 4000000000, is beyond a signed
    // 32-bit number and becomes 0, while the 4 before it fits.
    QTest::newRow("status code as a fraction")
        << "ev 1 2 TransferStatus r8:1000 dec:1.5 i4:4 ui4:4000000000"
        << "status 1000 1.5 4 0";
    QTest::newRow("progress with texts around the count")
        << "ev 1 1 TransferProgress str:PLDATA.OPL ui1:12 vt:13"
        << "progress 12";
    // A fraction is rounded half to even: 12.5 gives 12 here and 41.5 gives 42 in the next row.
    // Rounding half up would give 13 here.
    QTest::newRow("progress count in currency, half to even")
        << "ev 1 1 TransferProgress i4:0 cy:12.5000 i4:0"
        << "progress 12";
    QTest::newRow("progress count as a date number")
        << "ev 1 1 TransferProgress i4:0 date:41.5 i4:0"
        << "progress 42";
    // The count is what the program reads, so an event whose count is no number is dropped, not
    // delivered with a 0 that would look like real progress.
    QTest::newRow("progress count that is no number") << "ev 1 1 TransferProgress i4:0 str:x i4:0"
                                                      << "";
    // 70000 does not fit 16 bits. The event is dropped; cutting the code down would turn it into a
    // different status.
    QTest::newRow("status code out of range") << "ev 1 2 TransferStatus ui4:70000 str:x i4:0 i4:0"
                                              << "";
    QTest::newRow("loader: port as text, percentage as a float, message as a number")
        << "ev 2 3 ProgressStatus str:COM3 r4:40.5 i1:1 i4:5"
        << "loader 40 1 5";
    QTest::newRow("loader: status as a boolean") << "ev 2 3 ProgressStatus vt:9 ui1:100 bool:1 "
                                                    "str:WAKEUP%20COMPLETE"
                                                 << "loader 100 1 WAKEUP COMPLETE";
}

void TestControlsDock::eventsAreReadOnlyWhereTheProgramReads() {
    QFETCH(QString, event);
    QFETCH(QString, seen);
    // The event is written before the answer, so it is delivered while WakeUp() still waits, and
    // the result can be compared right after the call without waiting for the event loop.
    Rig rig(QStringLiteral("on call 2 9 => say %1 | ok empty\n").arg(event));
    QStringList passedOn;
    // The slot takes note of the count alone; the other two numbers are the ones the rows fill
    // with texts and other types.
    QObject::connect(&rig.dock->link, &PenLink::TransferProgress,
                     [&](qint32, qint16 count, qint32) {
                         passedOn << QStringLiteral("progress %1").arg(count);
                     });
    QObject::connect(
        &rig.dock->link, &PenLink::TransferStatus,
        [&](qint16 code, const QString& text, qint32 third, qint32 fourth) {
            passedOn
                << QStringLiteral("status %1 %2 %3 %4").arg(code).arg(text).arg(third).arg(fourth);
        });
    QObject::connect(
        &rig.dock->loader, &PenLoader::ProgressStatus,
        [&](qint16, qint16 percentage, qint16 status, const QString& text) {
            passedOn << QStringLiteral("loader %1 %2 %3").arg(percentage).arg(status).arg(text);
        });
    // The order matters: the script answers handle 2 for the loader, so the link has to be created
    // first.
    rig.dock->link.SetProperty(PenLink::Port, qint16{3}); // handle 1
    rig.dock->loader.setPort(3);                          // handle 2
    rig.dock->loader.WakeUp();
    // Joined into one text, no event at all equals the empty column, and an event delivered twice
    // would show.
    QCOMPARE(passedOn.join(u'|'), seen);
    QVERIFY2(rig.dialogs.shown.isEmpty(), "an event the program cannot read breaks nothing");
    // The process id is 0 when no host runs. An event that cannot be read must not be treated as a
    // broken connection, which would end the host.
    QCOMPARE(rig.dock->host.processId() != 0, true);
}

void TestControlsDock::aLongCallIsWaitedForAndShown() {
    // The control blocks inside the receive for longer than the silence limit; the host proves
    // it is alive, and opens no gap in the events. A window the control opens is named.
    Rig rig(QStringLiteral("on call 1 10 => say busy $id 2 | sleep 250 | say busy $id 4 | "
                           "sleep 250 | say window $id Neto%20feil | say busy $id 6 | sleep 250 | "
                           "say ev 1 1 TransferProgress i4:0 i2:100 i4:0 | ok i2:1\n"),
            [](DockOptions& o) { o.silenceLimitMs = 400; });
    // The call takes 750 ms against a silence limit of 400 ms, but no gap between two lines is
    // longer than about 250 ms, so it must go through.
    QStringList statuses;
    QObject::connect(&rig.dock->host, &DockHost::statusChanged,
                     [&](const QString& text) { statuses << text; });
    QSignalSpy progress(&rig.dock->link, &PenLink::TransferProgress);
    QString folder = QStringLiteral("/data/");
    QCOMPARE(rig.dock->link.ReceiveFiles(1, folder, QStringLiteral("&&&&&&")), qint16{1});
    QCOMPARE(progress.size(), 1);
    // Each busy line gives a text with the host's own count of seconds, and the window line gives
    // one with its title. The empty text at the end clears the status once the call has been
    // answered.
    QCOMPARE(statuses,
             (QStringList{QStringLiteral("Mottar fortsatt data fra pennen (2 s) ..."),
                          QStringLiteral("Mottar fortsatt data fra pennen (4 s) ..."),
                          QStringLiteral("Pennens styringsprogram viser et eget vindu («Neto "
                                         "feil»). Svar på det for å gå videre."),
                          QStringLiteral("Mottar fortsatt data fra pennen (6 s) ..."), QString()}));
    QVERIFY(rig.dialogs.shown.isEmpty());
}

void TestControlsDock::aPortThatLeadsNowhereWakesNothing() {
    // The record that the port check is made to return for COM3. It is captured by reference
    // below, so it has to stand before the Rig and outlive it.
    const PortProblem gone{PortProblem::Kind::DeviceMissing,
                           3,
                           QStringLiteral("/p"),
                           QStringLiteral("/dev/ttyUSB7"),
                           {}};
    const QString refused = portProblemText(gone);
    QVERIFY(refused.startsWith(
        QStringLiteral("Porten COM3 går i Wine til /dev/ttyUSB7, som ikke finnes.")));
    Rig rig(QString(), [&](DockOptions& o) {
        // Stands in for the real check of the port: COM3 leads nowhere, and for another port an
        // empty record means there is nothing to report.
        o.portProblem = [&](qint16 port) {
            return port == 3 ? gone : PortProblem{};
        };
    });
    OperationFlag operation;
    // The flag tells the dock host when a long operation runs. The port is refused at several
    // steps of this one fetch, and because they belong to the same operation the user gets one
    // message.
    rig.dock->host.setOperationFlag(&operation);
    operation = true; // a fetch
    configureAsTheFetchDoes(rig.dock->link, 3);
    rig.dock->loader.setPort(3);
    rig.dock->loader.WakeUp();
    QString folder = QStringLiteral("/data/");
    QCOMPARE(rig.dock->link.ReceiveFiles(1, folder, QStringLiteral("&&&&&&")),
             qint16(PortUnavailable));
    // The message is shown from the event loop after the calls have returned, so it has to be
    // waited for.
    QTRY_COMPARE(rig.dialogs.texts(), QStringList{refused});
    // Other properties may cross, but not the port, which is property 1 of handle 1. The blank
    // after "put 1 1" keeps the match to that property alone.
    for (const QString& line : rig.log())
        QVERIFY2(!line.contains(QStringLiteral(" call ")) &&
                     !line.contains(QStringLiteral(" put 1 1 ")),
                 qPrintable(line)); // neither the port nor a wake-up reached the controls
    operation = false;

    // A usable port is set and used again.
    configureAsTheFetchDoes(rig.dock->link, 4);
    // The refusal must not stick: with COM4 the same steps reach the controls, and the log ends
    // with the wake-up. The number of messages stays at one.
    rig.dock->loader.setPort(4);
    rig.dock->loader.WakeUp();
    QVERIFY(rig.log().last().endsWith(QStringLiteral(" call 2 9"))); // the pen is woken now
    QCOMPARE(rig.dialogs.shown.size(), 1);
}

void TestControlsDock::aStoredLicenceKeyGoesWithTheCreation() {
    // The key is looked up by the control's name, and an empty answer means there is none. This
    // key holds a blank and a percent sign, so it also shows that the key is coded like other
    // texts.
    Rig rig(QString(), [](DockOptions& o) {
        o.licenceKey = [](const QString& progId) {
            return progId == QStringLiteral("NETOLibCtl.NetoCtl") ? QStringLiteral("AB C%1")
                                                                  : QString();
        };
    });
    rig.dock->link.SetProperty(PenLink::Port, qint16{3});
    rig.dock->loader.setPort(3);
    const QStringList log = rig.log();
    // The key follows the name in the create request, with %20 for the blank and %25 for the
    // percent sign. The loader has no key, so its request ends after the name; it has id 3 because
    // the link's put took 2.
    QVERIFY(log.contains(QStringLiteral("1 create NETOLibCtl.NetoCtl str:AB%20C%251")));
    QVERIFY(log.contains(QStringLiteral("3 create LoadDllLib_1_1Ctl.LoadDll")));
}

void TestControlsDock::theTraceKeepsEveryLineButTheKey() {
    // A receive as a fetch makes it, with a licence key stored: the trace holds the host's
    // start, every line both ways and the host's standard error, and of the key only its size.
    QTemporaryDir state;
    // The folder is not made here, so the dock must create it before it can write its trace.
    const QString traceFolder = state.filePath(QStringLiteral("velkar"));
    Rig rig(QStringLiteral("on call 1 10 => say busy $id 2 | stderr the control speaks | "
                           "say ev 1 1 TransferProgress i4:0 i2:100 i4:0 | ok i2:1\n"),
            [&](DockOptions& o) {
                o.traceFolder = traceFolder;
                o.licenceKey = [](const QString& progId) {
                    return progId == QStringLiteral("NETOLibCtl.NetoCtl") ? QStringLiteral("AB C1")
                                                                          : QString();
                };
            });
    configureAsTheFetchDoes(rig.dock->link, 3);
    QString folder = QStringLiteral("/data/");
    QCOMPARE(rig.dock->link.ReceiveFiles(1, folder, QStringLiteral("&&&&&&")), qint16{1});
    // Reads the file afresh on each use, since the dock goes on writing to it. A file that is not
    // there yet gives an empty text, so the wait below can simply try again.
    const auto trace = [&] {
        QFile file(traceFolder + QStringLiteral("/dock.log"));
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    };
    // Standard error comes through a pipe of its own, so its line may arrive after the answer has
    // already ended the call.
    QTRY_VERIFY2(trace().contains(QStringLiteral(" ! the control speaks\n")), qPrintable(trace()));
    const QString text = trace();
    // The markers are # for the start, > for a line to the host, < for one from it, and ! for its
    // standard error. The hidden argument is str:AB%20C1, which is 4 + 7 = 11 bytes. The answer
    // has id 11: one create, nine puts, then the call.
    for (const QString& expected :
         {QStringLiteral(" # start "), QStringLiteral(" < hello "),
          QStringLiteral(" > 1 create NETOLibCtl.NetoCtl <hidden, 11 bytes>\n"),
          QStringLiteral(" put "), QStringLiteral(" < busy "),
          QStringLiteral(" < ev 1 1 TransferProgress i4:0 i2:100 i4:0\n"),
          QStringLiteral(" < 11 ok i2:1\n")})
        QVERIFY2(text.contains(expected), qPrintable(expected + u'\n' + text));
    // The key is searched for in its coded form, as that is how it crosses to the host and how a
    // line copied into the trace would show it.
    QVERIFY2(!text.contains(QStringLiteral("AB%20C1")), qPrintable(text));
    // The lines have to stand in the order they crossed: the request first, then what the host
    // said about it.
    QVERIFY(text.indexOf(QStringLiteral(" call ")) < text.indexOf(QStringLiteral(" < busy ")));
}

void TestControlsDock::eventsComeDuringTheCallAndLaterInOrder() {
    // The receive is answered after two events, and two more follow 100 ms later. The pause keeps
    // the late ones from being there already when the test counts what came during the call.
    Rig rig(QStringLiteral(
        "on call 1 10 => say ev 1 1 TransferProgress i4:0 i2:12 i4:0 | "
        "say ev 1 1 TransferProgress i4:0 i2:40 i4:0 | ok i2:1 | sleep 100 | "
        "say ev 1 1 TransferProgress i4:0 i2:100 i4:0 | "
        "say ev 1 2 TransferStatus i2:1000 str:Ferdig%20%C3%A6%C3%B8%C3%A5 i4:0 i4:7\n"
        "on call 2 6 => ok empty | sleep 100 | "
        "say ev 2 3 ProgressStatus i2:3 i2:0 i2:0 str:XBQ%20V2.05\n"
        "on call 2 9 => say ev 2 3 - i2:3 i2:0 i2:0 str:WAKEUP%20COMPLETE | ok empty\n"));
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

    link.SetProperty(PenLink::Port, qint16{3}); // the host starts here; no event inside a set
    QVERIFY(seen.isEmpty());
    QString folder = QStringLiteral("/data/");
    QCOMPARE(link.ReceiveFiles(1, folder, QStringLiteral("&&&&&&")), qint16{1});
    QCOMPARE(folder, QStringLiteral("/data/")); // nothing came back by reference: unchanged
    QVERIFY2(rig.dialogs.shown.isEmpty(), qPrintable(rig.dialogs.texts().join(u'\n')));
    // The two events before the answer came during the call; the rest comes from the event loop.
    QCOMPARE(seen, (QStringList{"progress 12", "progress 40"}));
    // Nothing is called meanwhile, so these two can arrive only because the dock goes on reading
    // the host's lines from the event loop.
    QTRY_COMPARE(seen.size(), 4);
    QCOMPARE(seen.mid(2), (QStringList{"progress 100", "status 1000 Ferdig æøå 7"}));

    // The loader's event without a name is its one event.
    loader.WakeUp();
    // The host named this event "-". It is still passed on as ProgressStatus, and before WakeUp()
    // returns, since it was written ahead of the answer.
    QCOMPARE(seen.last(), QStringLiteral("loader 3 0 0 WAKEUP COMPLETE"));
    loader.QueryOsVersion();
    // The answer came without its event, so the count is still five here; the sixth arrives about
    // 100 ms later.
    QCOMPARE(seen.size(), 5);
    QTRY_COMPARE(seen.size(), 6);
    QCOMPARE(seen.last(), QStringLiteral("loader 3 0 0 XBQ V2.05"));
    QVERIFY(rig.dialogs.shown.isEmpty());
}

void TestControlsDock::everyLineRestartsTheSilenceLimit() {
    // A receive of 0.6 s with a line every 0.2 s stays within a limit of 0.35 s of silence.
    Rig rig(QStringLiteral("on call 1 10 => sleep 200 | say ev 1 1 TransferProgress i4:0 i2:1 i4:0 "
                           "| sleep 200 | say ev 1 1 TransferProgress i4:0 i2:2 i4:0 | sleep 200 "
                           "| ok i2:1\n"),
            [](DockOptions& o) { o.silenceLimitMs = 350; });
    // The limit of 350 ms lies between one gap of 200 ms and two of them. If a single event failed
    // to restart it, the call would be given up before the next line came.
    QSignalSpy progress(&rig.dock->link, &PenLink::TransferProgress);
    QString folder = QStringLiteral("/data/");
    QCOMPARE(rig.dock->link.ReceiveFiles(1, folder, QStringLiteral("&&&&&&")), qint16{1});
    QCOMPARE(progress.size(), 2);
    QVERIFY(rig.dialogs.shown.isEmpty());
}

// The result follows from the sort of fault, and so does the host's fate. When a control cannot be
// created or a call is refused, the host answered properly and keeps running. When the host is
// unusable or its answers can no longer be trusted to match the requests, no host is left.
void TestControlsDock::faults_data() {
    QTest::addColumn<QString>("script");
    QTest::addColumn<QString>("setup"); // "", "no host", "no wine", "short limits"
    QTest::addColumn<int>("result");    // of ReceiveFiles
    QTest::addColumn<QString>("message");
    QTest::addColumn<bool>("hostKeepsRunning");

    // The frame shared by the faults that break the connection; each row fills in its own reason
    // for %1.
    const QString broken = QStringLiteral("Forbindelsen med dokkprogrammet ble brutt (%1).") +
                           kNewLine +
                           QStringLiteral("Sjekk at dokken er koblet til, og prøv igjen.");
    QTest::newRow("host missing")
        << ""
        << "no host" << int(HostUnavailable)
        << "Finner ikke dokkprogrammet velkar-dock.exe (/nowhere/velkar-dock.exe)." + kNewLine +
               "Installer Velkar på nytt, eller sett VELKAR_DOCK_HOST til dokkprogrammets sti."
        << false;
    QTest::newRow("wine missing")
        << ""
        << "no wine" << int(HostUnavailable)
        << "Finner ikke Wine (velkar-no-such-wine), som trengs for å nå pennens dokk." + kNewLine +
               "Installer Wine, eller sett VELKAR_WINE til Wine-programmets sti."
        << false;
    // Two error codes, 80040154 here and 800401F3 in the next row, mean to the user the same thing
    // and give the same advice. Another code, as in the row after them, is shown with its number
    // and text.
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
    // The text "1" could be read as a number, but the method returns a 16-bit integer, so a result
    // of another type is refused and quoted in the message.
    QTest::newRow("result of another type")
        << "on call 1 10 => ok str:1"
        << "" << int(CallRefused)
        << "Pennens styringsprogram ga et uventet svar på kallet ReceiveFiles (resultatet str:1)." +
               kNewLine +
               "Sjekk at driverpakken fra pennens produsent er riktig installert, og prøv igjen."
        << true;
    // The event comes before the host ends, and faults() checks for this row that it was still
    // delivered.
    QTest::newRow("host dies in the call")
        << "on call 1 10 => say ev 1 1 TransferProgress i4:0 i2:5 i4:0 | exit 7"
        << "" << int(ConnectionBroken) << broken.arg("dokkprogrammet avsluttet med kode 7")
        << false;
    QTest::newRow("host crashes in the call")
        << "on call 1 10 => crash"
        << "" << int(ConnectionBroken) << broken.arg("dokkprogrammet krasjet") << false;
    // The limit in this row is 300 ms, and the message gives it as 1 second: it is told in whole
    // seconds and not as 0.
    QTest::newRow("host falls silent in the call")
        << "on call 1 10 => silent"
        << "short limits" << int(ConnectionBroken)
        << broken.arg("dokkprogrammet svarte ikke på 1 sekund") << false;
    QTest::newRow("garbage instead of the answer")
        << "on call 1 10 => say hei på deg"
        << "" << int(ConnectionBroken) << broken.arg("uforståelig svar «hei på deg»") << false;
    // Only two requests were sent, the create and the call, so 99 answers neither. Such an answer
    // must not be taken as the result, though i2:1 would look like success.
    QTest::newRow("answer to another request")
        << "on call 1 10 => say 99 ok i2:1"
        << "" << int(ConnectionBroken)
        << broken.arg("svar på en forespørsel som ikke ble sendt (99 ok i2:1)") << false;
    QTest::newRow("host did not understand")
        << "on call 1 10 => say - error 80070057 malformed%20request"
        << "" << int(ConnectionBroken)
        << broken.arg("dokkprogrammet forstod ikke forespørselen: 80070057 malformed request")
        << false;
    QTest::newRow("overlong line")
        << "on call 1 10 => say " + QString(70000, u'x') << "" << int(ConnectionBroken)
        << broken.arg("en linje fra dokkprogrammet var for lang") << false;
    // The 70000 characters come without a line end and then nothing more. The length has to be
    // checked while the line is still growing; waiting for its end would run into the silence
    // limit, with another message and too late for the time that faults() allows.
    QTest::newRow("a line that never ends fails by its length, not by the silence limit")
        << "on call 1 10 => spew 70000 | silent"
        << "" << int(ConnectionBroken) << broken.arg("en linje fra dokkprogrammet var for lang")
        << false;
    QTest::newRow("no hello") << "hello none"
                              << "short limits" << int(ConnectionBroken)
                              << broken.arg("dokkprogrammet svarte ikke på 1 sekund") << false;
    // The frame for a host that does not belong to this program: %1 is the host's path and %2 what
    // is wrong with it.
    const QString reinstall =
        QStringLiteral("Dokkprogrammet %1 hører til en annen utgave av Velkar "
                       "(%2).") +
        kNewLine + QStringLiteral("Installer Velkar på nytt.");
    const QString fakeHost = QStringLiteral(VELKAR_FAKE_DOCK_HOST);
    QTest::newRow("host of an older version")
        << "hello hello velkar-dock 1"
        << "" << int(HostUnavailable)
        << reinstall.arg(fakeHost, "protokollversjon 1, ventet versjon 2") << false;
    QTest::newRow("host of a newer version")
        << "hello hello velkar-dock 3"
        << "" << int(HostUnavailable)
        << reinstall.arg(fakeHost, "protokollversjon 3, ventet versjon 2") << false;
    // The protocol version is right here, so it is the architecture alone, compared with the one
    // the setup expects, that turns the host away.
    QTest::newRow("host of another architecture")
        << "hello hello velkar-dock 2 x64"
        << "expect x86" << int(HostUnavailable)
        << reinstall.arg(fakeHost, "et 64-biters dokkprogram, ventet det 32-biters som pennens "
                                   "styringsprogram trenger")
        << false;
    // The licensed detail tells the user's case apart from a general failure, so the message can
    // name the settings file and the exact entry for this control.
    QTest::newRow("licensed control without a key")
        << "on create NETOLibCtl.NetoCtl => error 80040112 Not%20licensed licensed=bool:1"
        << "" << int(ControlUnavailable)
        << "Pennens styringsprogram (NETOLibCtl.NetoCtl) krever en lisensnøkkel, og lisensen er "
           "ikke installert på denne maskinen." +
               kNewLine +
               "Legg nøkkelen fra pennens produsent i /home/u/.config/Velkar/Velkar.ini, under "
               "[Dokk] som Lisens.NETOLibCtl.NetoCtl=<nøkkel>, eller installer driverpakken med "
               "lisensen."
        << true;
    // The host names the DLL that is missing. MSVBVM60.DLL is one the program knows a remedy for,
    // so a command is given; the next row has an unknown DLL and tells where to put it.
    QTest::newRow("control needs a missing runtime")
        << "on create NETOLibCtl.NetoCtl => error 8007007E Module%20not%20found "
           "server=str:C:%5Cwindows%5Csystem32%5CNeto.DLL missing=str:MSVBVM60.DLL"
        << "" << int(ControlUnavailable)
        << "Pennens styringsprogram (NETOLibCtl.NetoCtl) kunne ikke startes: "
           "C:\\windows\\system32\\Neto.DLL trenger MSVBVM60.DLL, som mangler." +
               kNewLine + "Installer den i Wine-prefikset: WINEPREFIX=%PREFIX% winetricks vb6run"
        << true;
    QTest::newRow("control needs an unknown missing DLL")
        << "on create NETOLibCtl.NetoCtl => error 8007007E x server=str:C:%5CNeto.DLL "
           "missing=str:NETOHELP.DLL"
        << "" << int(ControlUnavailable)
        << "Pennens styringsprogram (NETOLibCtl.NetoCtl) kunne ikke startes: C:\\Neto.DLL "
           "trenger NETOHELP.DLL, som mangler." +
               kNewLine +
               "Legg NETOHELP.DLL i Wine-prefikset %PREFIX% (mappen drive_c/windows/system32, "
               "eller syswow64 i et 64-biters prefiks), eller installer driverpakken fra pennens "
               "produsent på nytt."
        << true;
    // The machine detail says that the control is a 32-bit one. Without it the code would say only
    // that the file cannot be loaded, so the message here names the host as the part to replace.
    QTest::newRow("32-bit control in the 64-bit host")
        << "on create NETOLibCtl.NetoCtl => error 800700C1 x server=str:C:%5CNeto.DLL "
           "machine=str:x86"
        << "" << int(ControlUnavailable)
        << "Pennens styringsprogram (NETOLibCtl.NetoCtl, filen C:\\Neto.DLL) er 32-biters og kan "
           "ikke lastes av dokkprogrammet " +
               fakeHost + "." + kNewLine + "Installer Velkar på nytt."
        << true;
    QTest::newRow("registered file missing")
        << "on create NETOLibCtl.NetoCtl => error 80070002 x server=str:C:%5CNeto.DLL"
        << "" << int(ControlUnavailable)
        << "Pennens styringsprogram (NETOLibCtl.NetoCtl) er registrert, men filen C:\\Neto.DLL "
           "finnes ikke." +
               kNewLine + "Installer driverpakken fra pennens produsent på nytt."
        << true;
    // With a silence limit of 500 ms and a call limit of 700 ms, the busy lines at about 0, 200,
    // 400 and 600 ms keep the silence from running out, and the overall limit ends the call. Busy
    // lines prolong a call, but not for ever.
    QTest::newRow("busy host past the overall limit")
        << "on call 1 10 => say busy $id 2 | sleep 200 | say busy $id 4 | sleep 200 | "
           "say busy $id 6 | sleep 200 | say busy $id 8 | sleep 200 | say busy $id 10 | silent"
        << "short call limit" << int(ConnectionBroken)
        << broken.arg("kallet ReceiveFiles ble ikke ferdig på 1 sekund") << false;
    QTest::newRow("Wine prefix missing")
        << ""
        << "wine, no prefix" << int(HostUnavailable)
        << "Wine-prefikset %PREFIX% finnes ikke, så pennens styringsprogram kan ikke være "
           "installert der." +
               kNewLine +
               "Installer driverpakken fra pennens produsent i det prefikset, eller sett "
               "WINEPREFIX til prefikset der den er installert."
        << false;
    // The host ends before it has said hello. Its exit code alone would tell little, so what it
    // wrote to standard error is added to the reason.
    QTest::newRow("host ends before its hello, telling why")
        << "startup stderr wine: could not load kernel32.dll | exit 1"
        << "" << int(ConnectionBroken)
        << broken.arg("dokkprogrammet avsluttet med kode 1: wine: could not load kernel32.dll")
        << false;
}

// Makes one receive on a fresh dock with the row's fault in its way, then checks what the caller
// gets back, whether the host still runs, and what the user is told.
void TestControlsDock::faults() {
    QFETCH(QString, script);
    QFETCH(QString, setup);
    QFETCH(int, result);
    QFETCH(QString, message);
    QFETCH(bool, hostKeepsRunning);

    Rig rig(script, [&](DockOptions& o) {
        if (setup == QStringLiteral("no host"))
            o.hostProgram = QStringLiteral("/nowhere/velkar-dock.exe");
        if (setup == QStringLiteral("no wine"))
            o.wineProgram = QStringLiteral("velkar-no-such-wine");
        // Both limits are shortened, as one row loses the hello and the other the answer to the
        // call.
        if (setup == QStringLiteral("short limits"))
            o.helloLimitMs = o.silenceLimitMs = 300;
        if (setup == QStringLiteral("expect x86"))
            o.expectedArchitecture = QStringLiteral("x86");
        if (setup == QStringLiteral("short call limit")) {
            o.silenceLimitMs = 500;
            o.callLimitMs = 700;
        }
        // A program that exists gets the dock past its search for Wine, so that the missing prefix
        // is what it meets next.
        if (setup == QStringLiteral("wine, no prefix"))
            o.wineProgram = QStringLiteral("/bin/true");
        o.licenceKeyPlace = QStringLiteral("/home/u/.config/Velkar/Velkar.ini");
    });
    // The prefix lies in the Rig's temporary folder, whose name is not known when the rows are
    // made, so the rows hold a mark that is replaced here.
    message.replace(QStringLiteral("%PREFIX%"), rig.options.paths.winePrefix);
    QSignalSpy progress(&rig.dock->link, &PenLink::TransferProgress);

    QElapsedTimer timer;
    timer.start();
    QString folder = QStringLiteral("/data/");
    QCOMPARE(rig.dock->link.ReceiveFiles(1, folder, QStringLiteral("&&&&&&")), qint16(result));
    // The bound is below the Rig's default limits of 3000 ms, so a row that does not shorten them
    // must be met by its own sign, such as the exit or the bad line, and not by waiting.
    QVERIFY2(timer.elapsed() < 2500, "a fault is met within its limit, not hung on");
    QCOMPARE(folder, QStringLiteral("/data/")); // the caller's folder is left as it was
    QCOMPARE(rig.dock->host.processId() != 0, hostKeepsRunning);
    if (QTest::currentDataTag() == QByteArray("host dies in the call"))
        QCOMPARE(progress.size(), 1); // what came before the death still counts

    // Told from the event loop, never inside the call; once.
    QVERIFY(rig.dialogs.shown.isEmpty());
    // At this point nothing had been shown; the message must now come through the event loop. A
    // second one queued with it would be counted too.
    QTRY_COMPARE(rig.dialogs.shown.size(), 1);
    QCOMPARE(rig.dialogs.shown[0].kind, QStringLiteral("error"));
    QCOMPARE(rig.dialogs.shown[0].text, message);
}

void TestControlsDock::aFaultIsToldOncePerOperation() {
    // A host that cannot be found makes each request fail again, which gives the dock many chances
    // to repeat itself.
    Rig rig(QString(), [](DockOptions& o) { o.hostProgram = QStringLiteral("/nowhere/x.exe"); });
    OperationFlag operation;
    rig.dock->host.setOperationFlag(&operation);
    PenLink& link = rig.dock->link;

    // A fetch: a long operation from its start to its end.
    operation = true;
    // Nine properties, the loader's port and its wake-up all fail within the one operation, and a
    // single message is expected for them together.
    configureAsTheFetchDoes(link, 3);
    rig.dock->loader.setPort(3);
    rig.dock->loader.WakeUp();
    QTRY_COMPARE(rig.dialogs.shown.size(), 1);
    QString folder = QStringLiteral("/data/");
    QCOMPARE(link.ReceiveFiles(1, folder, QStringLiteral("&&&&&&")), qint16(HostUnavailable));
    // Lets the event loop run for a moment, so that a second message, if one was queued, would
    // show before the count is checked again.
    QTest::qWait(20);
    QCOMPARE(rig.dialogs.shown.size(), 1);
    operation = false;

    // Outside an operation a fault's message stands for it: two calls while it is still to be
    // shown (an OS-version query's) give one message.
    rig.dock->loader.setPort(3);
    rig.dock->loader.QueryOsVersion();
    QTRY_COMPARE(rig.dialogs.shown.size(), 2);
    QTest::qWait(20);
    QCOMPARE(rig.dialogs.shown.size(), 2);
}

// An operation that starts before the dock was asked again after the last one ended is still
// a new operation: its fault gets a message of its own.
void TestControlsDock::theNextOperationIsToldAgain() {
    Rig rig(QString(), [](DockOptions& o) { o.hostProgram = QStringLiteral("/nowhere/x.exe"); });
    OperationFlag operation;
    rig.dock->host.setOperationFlag(&operation);
    // Between the end of one fetch and the start of the next nothing is asked of the dock. It
    // therefore has to learn of the new operation from the flag's own change, not from finding it
    // off during a call.
    for (int fetch = 1; fetch <= 2; ++fetch) {
        operation = true;
        configureAsTheFetchDoes(rig.dock->link, 3);
        QTRY_COMPARE(rig.dialogs.shown.size(), fetch);
        operation = false;
    }
}

void TestControlsDock::aNewHostGetsThePropertiesAgain() {
    // The first host dies in the receive; the next operation starts a new one, which creates the
    // control again and gets the properties it had before the call.
    Rig rig(QStringLiteral("once call 1 10 => exit 3\non call 1 10 => ok i2:1\n"));
    PenLink& link = rig.dock->link;
    link.SetProperty(PenLink::BaudRate, qint32{19200});
    link.SetProperty(PenLink::Port, qint16{3});
    QString folder = QStringLiteral("/d/");
    QCOMPARE(link.ReceiveFiles(1, folder, QStringLiteral("&&&&&&")), qint16(ConnectionBroken));
    QTRY_COMPARE(rig.dialogs.shown.size(), 1);
    // The new port has to replace the 3 that was remembered. If both were sent, or the old one
    // after the new, the comparison below would fail.
    link.SetProperty(PenLink::Port, qint16{4}); // a new operation sets the port again
    QCOMPARE(link.ReceiveFiles(1, folder, QStringLiteral("&&&&&&")), qint16{1});
    // The log holds the requests of both hosts. The list is emptied at each start line, so what
    // remains belongs to the second one.
    QStringList secondHost;
    for (const QString& line : rig.log()) {
        if (line.startsWith(QStringLiteral("start")))
            secondHost.clear();
        else
            secondHost << line.section(u' ', 1); // without the id
    }
    // The new host gets the create, then the remembered properties with their latest values, and
    // then the call. The baud rate was not set again by the test, so it can come only from what
    // the dock kept. Ids are left out because they are not what is tested here.
    QCOMPARE(secondHost,
             (QStringList{"create NETOLibCtl.NetoCtl", "put 1 2 i4:19200", "put 1 1 i2:4",
                          "call 1 10 i4:1 ref-str:Z:\\d\\ str:&&&&&&"}));
    QCOMPARE(rig.dialogs.shown.size(), 1);
}

void TestControlsDock::aHostDyingWhileIdleIsReported() {
    // The host ends a while after it answered; the events it wrote first are delivered, then
    // the user learns that the dock is gone.
    Rig rig(QStringLiteral("on call 2 4 => ok empty | sleep 50 | "
                           "say ev 2 3 ProgressStatus i2:3 i2:40 i2:1 str:Laster | exit 9\n"));
    // Creates the link first, so that the loader gets handle 2, which the script answers for.
    rig.dock->link.SetProperty(PenLink::Port, qint16{3});
    QSignalSpy status(&rig.dock->loader, &PenLoader::ProgressStatus);
    rig.dock->loader.LoadFile();
    // The exit comes about 50 ms after the call was answered, so no caller is waiting to be given
    // an error, and the dock has to notice the end by itself.
    QTRY_COMPARE(rig.dialogs.shown.size(), 1);
    // The last line was written just before the exit. It must be read out before the end is
    // reported, or the event would be lost.
    QCOMPARE(status.size(), 1);
    QVERIFY(rig.dialogs.shown[0].text.contains(
        QStringLiteral("(dokkprogrammet avsluttet med kode 9)")));
    QCOMPARE(rig.dock->host.processId(), qint64{0});
}

void TestControlsDock::aControlWindowBetweenCallsIsShown() {
    // The control opens its own window a while after its call answered: no call waits then,
    // and the window is named all the same, for the user must answer it.
    Rig rig(QStringLiteral("on call 2 4 => ok empty | sleep 50 | say window 2 Neto%20feil\n"));
    QStringList statuses;
    QObject::connect(&rig.dock->host, &DockHost::statusChanged,
                     [&](const QString& text) { statuses << text; });
    rig.dock->link.SetProperty(PenLink::Port, qint16{3});
    rig.dock->loader.LoadFile();
    // The text is the same as for a window that opens during a call, but it can arrive only
    // through the event loop, as LoadFile() has returned by then.
    QTRY_COMPARE(statuses, QStringList{QStringLiteral("Pennens styringsprogram viser et eget "
                                                      "vindu («Neto feil»). Svar på det for å "
                                                      "gå videre.")});
    QVERIFY(rig.dialogs.shown.isEmpty());
}

// Why a port cannot reach the dock, as the port dialog and a fault say it: what was found and
// what to do.
void TestControlsDock::portProblemsAreSaid_data() {
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("device");
    QTest::addColumn<QString>("group");
    QTest::addColumn<QString>("said");
    using Kind = PortProblem::Kind;
    // The advice is shared by the rows for a missing device and a missing route; both are solved
    // by linking COM1 to the right device.
    const QString remedy = QStringLiteral(
        "Koble COM1 til dokkens enhet: dobbeltklikk på portnummeret på siden «Vedlikehold "
        "OPL9725» og velg enheten (Velkar setter da verdien COM1 under "
        "HKLM\\Software\\Wine\\Ports).");
    // The group is named twice, in the sentence and in the command, and one arg call fills both
    // places.
    const QString noAccess =
        QStringLiteral("Du har ikke lov til å lese og skrive /dev/ttyUSB0, som porten COM1 går "
                       "til i Wine.") +
        kNewLine +
        QStringLiteral("Legg deg til i gruppen %1 (sudo adduser \"$USER\" %1), og logg inn på "
                       "nytt.");
    // With nothing wrong the text is empty, which the caller can take as leave to go on.
    QTest::newRow("a device that is there") << int(Kind::None) << "/dev/null"
                                            << ""
                                            << "";
    QTest::newRow("a device that is gone")
        << int(Kind::DeviceMissing) << "/dev/velkar-no-such-tty"
        << ""
        << "Porten COM1 går i Wine til /dev/velkar-no-such-tty, som ikke finnes." + kNewLine +
               "Sjekk at dokken er koblet til, eller:" + kNewLine + remedy;
    QTest::newRow("no route")
        << int(Kind::NoRoute) << ""
        << ""
        << "Porten COM1 finnes ikke i Wine-prefikset /home/u/.wine, så pennen kan ikke nås der." +
               kNewLine + remedy;
    QTest::newRow("no access") << int(Kind::NoAccess) << "/dev/ttyUSB0"
                               << "dialout" << noAccess.arg("dialout");
    QTest::newRow("no access, another group") << int(Kind::NoAccess) << "/dev/ttyUSB0"
                                              << "uucp" << noAccess.arg("uucp");
    // When the group that owns the device could not be found out, the message falls back on
    // dialout, so the command is still complete.
    QTest::newRow("no access, the group not known") << int(Kind::NoAccess) << "/dev/ttyUSB0"
                                                    << "" << noAccess.arg("dialout");
}

void TestControlsDock::portProblemsAreSaid() {
    QFETCH(int, kind);
    QFETCH(QString, device);
    QFETCH(QString, group);
    QFETCH(QString, said);
    Rig rig(QString(), [&](DockOptions& o) {
        // Returns the row's finding for whatever port is asked about, so the test needs neither
        // the device nor its access rights on the machine. The kind is carried as a number in the
        // rows and turned back here.
        o.portProblem = [&](qint16 port) {
            return PortProblem{PortProblem::Kind(kind), port, QStringLiteral("/home/u/.wine"),
                               device, group};
        };
    });
    QCOMPARE(rig.dock->ports.problem(1), said);
}

// The port setup of the maker's controls: they most likely open a port by its name, which
// reaches only COM1 to COM9.
void TestControlsDock::portsAboveNineAreWarnedOf_data() {
    // The rows lie on both sides of the border: COM9 gives no warning and COM10 does. The advice
    // differs by platform, since a port is linked to a device under Wine but renumbered in
    // Windows.
    QTest::addColumn<int>("port");
    QTest::addColumn<bool>("underWine");
    QTest::addColumn<QString>("warning");
    const QString beyond = QStringLiteral("Pennens styringsprogram åpner trolig bare portene COM1 "
                                          "til COM9, og når da ikke dokken på COM%1.") +
                           kNewLine;
    const QString underWine = QStringLiteral("Velg en port fra 1 til 9 og koble den til dokkens "
                                             "enhet.");
    const QString onWindows =
        QStringLiteral("Gi dokken et portnummer fra 1 til 9 i Enhetsbehandling (Porter (COM og "
                       "LPT), dokkens port, Egenskaper, Portinnstillinger, Avansert), og velg "
                       "det her.");
    QTest::newRow("COM9") << 9 << true << QString();
    QTest::newRow("COM10 under Wine") << 10 << true << beyond.arg(10) + underWine;
    QTest::newRow("COM29 under Wine") << 29 << true << beyond.arg(29) + underWine;
    QTest::newRow("COM10 on Windows") << 10 << false << beyond.arg(10) + onWindows;
}

void TestControlsDock::portsAboveNineAreWarnedOf() {
    QFETCH(int, port);
    QFETCH(bool, underWine);
    QFETCH(QString, warning);
    Rig rig(QString(), [&](DockOptions& o) {
        // An empty Wine program is how the options say that the host runs natively, so the Windows
        // advice can be checked on another system.
        o.wineProgram = underWine ? QStringLiteral("wine") : QString();
    });
    QCOMPARE(rig.dock->ports.warning(qint16(port)), warning);
}

void TestControlsDock::mappingAPortEndsTheRunningHost() {
    // Wine takes a port's new route only at the next start of its server, which ends when its
    // last program ends: the host that runs must go, and the next operation starts a new one.
    QTemporaryDir wineFolder;
    const test::FakeWine wine(wineFolder.path());
    Rig rig(QString(), [&](DockOptions& o) { o.wineProgram = wine.program(); });
    // With a Wine program set, a missing prefix is a fault of its own and would keep the host from
    // starting.
    QVERIFY(QDir().mkpath(rig.options.paths.winePrefix));
    rig.dock->link.SetProperty(PenLink::Port, qint16{3});
    rig.dock->loader.setPort(3);
    // The id of the first process is kept, to see below both that it ends and that another takes
    // its place.
    const qint64 first = rig.dock->host.processId();
    QVERIFY(first != 0);

    QString error;
    // /dev/null is a device that exists on a Linux machine without any hardware attached, so it
    // can serve as the port's target.
    QVERIFY2(rig.dock->ports.map(3, QStringLiteral("/dev/null"), error), qPrintable(error));
    QVERIFY(wine.calls().contains(QStringLiteral("reg add HKLM\\Software\\Wine\\Ports")));
    // The test waits here, so the old host may end a little after map() has returned.
    QTRY_VERIFY(!processAlive(first));

    rig.dock->loader.setPort(3);
    QVERIFY(rig.dock->host.processId() != 0);
    QVERIFY(rig.dock->host.processId() != first);

    // A path that is no device is refused, and said.
    QVERIFY(!rig.dock->ports.map(3, QStringLiteral("/dev/velkar-no-such-tty"), error));
    QCOMPARE(error, QStringLiteral("/dev/velkar-no-such-tty er ingen enhet for en seriell port."));
}

void TestControlsDock::theHostEndsWithTheDock_data() {
    QTest::addColumn<QString>("script");
    // An empty script gives a host that leaves when its input is closed. The second row's host
    // ignores that, so the dock has to kill it after its wait.
    QTest::newRow("ends when its input closes") << QString();
    QTest::newRow("lingers and is killed") << QStringLiteral("ignore-eof");
}

void TestControlsDock::theHostEndsWithTheDock() {
    QFETCH(QString, script);
    // The wait before killing is cut to 200 ms, so that the lingering host does not hold up the
    // test for long.
    Rig rig(script, [](DockOptions& o) { o.stopWaitMs = 200; });
    // The host is started on first use; without this there would be no process to end.
    rig.dock->link.SetProperty(PenLink::Port, qint16{3});
    const qint64 pid = rig.dock->host.processId();
    QVERIFY(pid > 0);
    QVERIFY(processAlive(pid));
    // The dock is destroyed, and the next line checks at once, without a wait. The destructor must
    // therefore return only after the host has ended, in the row with the stubborn host as well.
    rig.dock.reset();
    QVERIFY(!processAlive(pid));
}

// Here the program that owns the host is killed outright, so no destructor of its can run. The
// test cannot do that to itself and starts a separate owner, with a host that also ignores the
// closing of its input.
void TestControlsDock::theHostEndsWhenTheProgramIsKilled() {
    QTemporaryDir dir;
    QFile script(dir.filePath(QStringLiteral("script")));
    QVERIFY(script.open(QIODevice::WriteOnly));
    script.write("ignore-eof\n");
    script.close();
    QProcess owner;
    owner.start(QStringLiteral(VELKAR_DOCK_OWNER),
                {QStringLiteral(VELKAR_FAKE_DOCK_HOST), script.fileName()});
    QVERIFY(owner.waitForStarted());
    // The owner prints its line once it has a host, and killing it earlier would prove nothing.
    QVERIFY(owner.waitForReadyRead(5000));
    const QByteArray line = owner.readLine().trimmed();
    QVERIFY2(line.startsWith("host "), line.constData());
    // The line reads like "host 4711": the five characters before the number are skipped, and a
    // number that cannot be read becomes 0, which the next check refuses.
    const qint64 pid = line.mid(5).toLongLong();
    QVERIFY(pid > 0 && processAlive(pid));
    ::kill(static_cast<pid_t>(owner.processId()), SIGKILL);
    // Collects the killed owner, so that what follows is about the host alone.
    QVERIFY(owner.waitForFinished(5000));
    // The host is not a child of this test and ends on its own time, so its end is polled for.
    QTRY_VERIFY(!processAlive(pid));
}

VELKAR_TEST_MAIN(TestControlsDock)
#include "test_controls_dock.moc"
