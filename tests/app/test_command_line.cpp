// The command line as a user, a scheduled task or a script runs it: the built program as a real
// process against the virtual pen, with its exit code, its output and the files it leaves; two
// fetches at once, from the command line and from the window; and the command line's fetch
// beside the window's on the same pen.
#include "common/Dialogs.h"
#include "common/FetchLock.h"
#include "core/SettingsStore.h"
#include "devices/virtual/PenStore.h"
#include "tests/reliability/ChildProgram.h"
#include "tests/support/TestFiles.h"
#include "tests/support/TestMain.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

using namespace velkar;
using namespace velkar::test;

namespace {

// Drives the built program from outside and judges it by what it leaves behind. A test makes a
// Sandbox, bends the stored pen, the settings or the environment to the case at hand, runs a
// command and gets its exit code and both output streams back as an Ended. It then reads the pen's
// state and the data folder from disk again and compares them with what it noted before the run.
// Test and program share nothing in memory, just files and environment variables, so every
// preparation has to be on disk before the process starts. This limit, one minute, bounds the wait
// for a process to end or for a line to appear.
constexpr int kRunLimitMs = 60000;
// Where a fetch records in the data folder how far it has come; a folder in its place makes the
// record fail before the receive.
const QString kFetchRecordName = QStringLiteral(".velkar-henting.state");

// What a finished run left: its exit code and its two output streams, kept apart because some
// tests care which stream a text went to.
struct Ended {
    // Stays outside the codes 0 to 10 that the tests expect, so a result nobody filled in cannot
    // pass for a successful run.
    int code = -1;
    QByteArray out;
    QByteArray err;
    // Standard output first, then standard error, not in the order in which they were written. It
    // suits a search for a text that may be on either stream, not a check of what came before
    // what.
    QByteArray both() const { return out + err; }
};

// The pen's state folder, the user's settings (port 1 and data folder "a") and the program's
// working folder, all in a folder of the test's own.
class Sandbox {
public:
    // Folders come first, then the pen, then the settings. The body can use the paths at once
    // because root_, from which they are all built, is constructed before it runs. When the
    // Sandbox goes, its QTemporaryDir removes the whole tree, so a process started in it should
    // have ended by then.
    Sandbox() {
        QDir().mkpath(pen());
        QDir().mkpath(work());
        QDir().mkpath(data(QStringLiteral("a")));
        // The records are cleared before the five scans are added, so the pen holds a known
        // content whatever the load returned. The program counts these as 6 codes, since the pen's
        // ID line comes on top of the five scans.
        changePen([](PenState& state) {
            state.records.clear();
            addScans(state, 5, QDateTime::currentDateTime());
        });
        writeChildSettings(config(), data(QStringLiteral("a")));
    }

    QString root() const { return root_.path(); }
    QString pen() const { return root_.filePath(QStringLiteral("pen")); }
    QString work() const { return root_.filePath(QStringLiteral("work")); }
    QString config() const { return root_.filePath(QStringLiteral("config")); }
    // Gives the path but creates nothing: "b" becomes "data-b" under the root. The constructor
    // makes just "a", so a test that wants a second folder has to create it before the run.
    QString data(const QString& name) const {
        return root_.filePath(QStringLiteral("data-") + name);
    }

    // Loads the state from disk, lets the caller alter it and writes it back. Faults and port are
    // reset before the callback, not after, so a callback can set them itself, and a fault set by
    // one call does not live on into the next. Port 1 matches the stored settings; the pen is
    // expected to answer there.
    void changePen(const std::function<void(PenState&)>& change) const {
        PenStore store(pen());
        PenState state = store.load(QDateTime::currentDateTime());
        state.faults = {};
        state.port = 1;
        change(state);
        QVERIFY(store.save(state));
    }
    // Read from disk at each call, so after a run it shows what the other process did to the pen.
    // Take a copy before the run if the two are to be compared.
    PenState penState() const { return PenStore(pen()).load(QDateTime::currentDateTime()); }

    // Opens the settings in the folder the program itself reaches through XDG_CONFIG_HOME, which
    // start() points at config(). A value stored here before a run is therefore the one the
    // program reads, and a value read afterwards shows whether the program changed it.
    IniSettingsStore settings() const {
        return IniSettingsStore(config() + QStringLiteral("/Velkar"));
    }

    // Starts `velkar <arguments>` on the virtual pen, in the working folder, with the settings.
    void start(QProcess& program, const QStringList& arguments,
               const QProcessEnvironment& extra = {}) const {
        // Starts from the environment of the test run, so the program still finds its libraries
        // and tools, and then replaces what would tie it to the user's own pen or settings.
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("VELKAR_VIRTUAL_PEN_DIR"), pen());
        env.insert(QStringLiteral("VELKAR_VIRTUAL_PEN_SPEEDUP"), QStringLiteral("4"));
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), config());
        // With both display variables gone, a command that tried to open a window would fail here
        // even on a developer's desktop, where it would otherwise go unnoticed.
        env.remove(QStringLiteral("DISPLAY"));
        env.remove(QStringLiteral("WAYLAND_DISPLAY"));
        env.remove(QStringLiteral("QT_QPA_PLATFORM")); // a command needs no display at all
        // Goes in last so that the caller's values win over the ones above. The comparison with
        // the window's fetch depends on it: it names another pen folder in VELKAR_VIRTUAL_PEN_DIR,
        // which would be lost if this line stood before the defaults.
        env.insert(extra);
        program.setProcessEnvironment(env);
        // The reply file OK.txt is written to the working folder. Setting it keeps that file
        // inside the sandbox and lets a test block it by putting a folder of the same name there.
        program.setWorkingDirectory(work());
        program.start(QStringLiteral(VELKAR_PROGRAM), arguments);
    }

    // Starts the program and waits for its end. Use start() and ended() separately when something
    // has to happen while the program is still running.
    Ended run(const QStringList& arguments, const QProcessEnvironment& extra = {}) const {
        QProcess program;
        start(program, arguments, extra);
        return ended(program);
    }

    // Collects the result of a process that start() has launched. It reads just the output not yet
    // taken, so after waitForOutputLine the lines up to the awaited one are in the caller's buffer
    // and not in the result.
    static Ended ended(QProcess& program) {
        Ended result;
        if (!program.waitForFinished(kRunLimitMs))
            qWarning("velkar did not end");
        // A process that crashed has no exit code of its own, so it is given -1, which no test
        // expects.
        result.code = program.exitStatus() == QProcess::NormalExit ? program.exitCode() : -1;
        result.out = program.readAllStandardOutput();
        result.err = program.readAllStandardError();
        return result;
    }

private:
    QTemporaryDir root_;
};

// The dock of the maker's controls with its host program missing, in a Wine prefix whose COM1
// leads to a device the user may open (so the port is not what stops it).
QProcessEnvironment noDockHost(const Sandbox& box) {
    const QString prefix = box.root() + QStringLiteral("/prefix");
    QDir().mkpath(prefix);
    // Wine keeps this part of its registry as text, with backslashes doubled, and the four in the
    // literal come out as two in the file. COM1 is the one port listed, which the checks of COM2
    // and COM12 rely on: those ports have to be absent here.
    QFile systemReg(prefix + QStringLiteral("/system.reg"));
    if (systemReg.open(QIODevice::WriteOnly))
        systemReg.write("[Software\\\\Wine\\\\Ports] 1700000000\n\"COM1\"=\"/dev/null\"\n");
    QProcessEnvironment extra;
    extra.insert(QStringLiteral("WINEPREFIX"), prefix);
    extra.insert(QStringLiteral("VELKAR_DOCK"), QStringLiteral("controls"));
    // The folder "missing" is not created, so the path cannot lead to a program by chance. Tests
    // that need a host to be present insert this variable again after calling noDockHost.
    extra.insert(QStringLiteral("VELKAR_DOCK_HOST"),
                 box.root() + QStringLiteral("/missing/velkar-dock.exe"));
    return extra;
}

// A trace file of the dock in `folder` with one entry for each of `texts`.
void writeTrace(const QString& folder, const QString& name, const QStringList& texts) {
    // The folder is made here and not by the Sandbox, so a test that writes no trace also covers
    // the case where the trace's folder does not exist yet.
    QDir().mkpath(folder);
    QFile file(folder + u'/' + name);
    QVERIFY(file.open(QIODevice::WriteOnly));
    // The same leading numbers go on every line. Lines from different files thus differ in their
    // text alone, and their order in a report has to come from the order of the files.
    for (const QString& text : texts)
        file.write("1000 42 > " + text.toUtf8() + '\n');
}

// Counts from 0, so numbered("older", 150) runs from "older 0" to "older 149". A count of 0 gives
// an empty list.
QStringList numbered(const QString& text, int count) {
    QStringList texts;
    for (int n = 0; n < count; ++n)
        texts << text + u' ' + QString::number(n);
    return texts;
}

// An executable script at `path` that prints `output`.
void writeScript(const QString& path, const QByteArray& output) {
    QFile script(path);
    QVERIFY(script.open(QIODevice::WriteOnly));
    // The output becomes the format string of the shell's printf, so a backslash and n in it turn
    // into a line break. A single quote would end the string, and a percent sign would be read as
    // a format.
    script.write("#!/bin/sh\nprintf '" + output + "'\n");
    // Closed before anyone runs it: Linux refuses to execute a file that is still open for
    // writing, and closing also flushes the text to disk.
    script.close();
    QVERIFY(script.setPermissions(script.permissions() | QFile::ExeOwner));
}

// Reads the program's standard output until a line equals `line`.
bool waitForOutputLine(QProcess& program, const QByteArray& line, QByteArray& output) {
    // One timer covers the whole wait, so a program that keeps printing other lines cannot stretch
    // it beyond the limit. What has been read stays in `output`, also on failure, and the caller
    // can show it.
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < kRunLimitMs) {
        // The whole buffer is split again each time, because a read may end in the middle of a
        // line: "Vekker" followed by " OPL" matches once both parts are in. Checking before
        // waiting also finds a line that the buffer already held.
        if (output.split('\n').contains(line))
            return true;
        // Returns false when the remaining time runs out, but also when the program ends without
        // printing more, so an early exit fails at once and does not use up the minute.
        if (!program.waitForReadyRead(kRunLimitMs - timer.elapsed()))
            return false;
        output += program.readAllStandardOutput();
    }
    return false;
}

} // namespace

// QTest calls each private slot as a test and runs the one named with _data first to get its rows,
// so a new case is mostly a new row. The codes the rows expect: 0 done, 1 fetch not recorded, 2
// wrong use, 3 reply not written, 4 nothing received, 5 not set up, 6 another fetch at work, 7
// dock missing, 9 log not written, 10 a check found a fault.
class TestCommandLine : public QObject {
    Q_OBJECT
private slots:
    // `velkar hent` ends with the code that says how the fetch went, says why in Norwegian, and
    // leaves the pen's data where the window's fetch would: in the pen, or in a data file.
    void fetchEndsWithItsCode_data() {
        // The setup is a name that the test function compares with its own list; a misspelt one
        // would leave the sandbox in its normal state without a warning. The text in "says" may be
        // on either stream, and "fileLeft" is about data folder "a", also where the row points the
        // program elsewhere.
        QTest::addColumn<QString>("setup");
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("says");
        QTest::addColumn<bool>("fileLeft");
        const QStringList pen{QStringLiteral("--virtual-pen")};
        QTest::newRow("fetched and emptied") << "" << pen << 0 << "Pennen er tømt." << true;
        QTest::newRow("an empty pen")
            << "empty pen" << pen << 4 << "Eller pennen inneholdt ingen data!" << false;
        QTest::newRow("a receive error") << "receive error" << pen << 4
                                         << "Feil i Kommunikasjon med Penn! (Feil nr: 7)" << false;
        QTest::newRow("the fetch cannot be recorded in the folder")
            << "record blocked" << pen << 1 << "Hentingen kunne ikke merkes i datamappen" << false;
        QTest::newRow("the reply cannot be written")
            << "reply blocked" << pen << 3 << "Pennen er IKKE tømt." << false;
        QTest::newRow("the log cannot be written")
            << "log blocked" << pen << 9 << "Dataene fra pennen er IKKE levert videre" << false;
        // Asking for help wins over the command: the run ends with 0 yet fetches nothing, so no
        // file is expected and the pen must keep its records.
        QTest::newRow("help after the command")
            << "" << QStringList{"--virtual-pen", "--help"} << 0 << "Avslutningskoder:" << false;
        // The settings hold port 1, so this also shows that a port on the command line replaces
        // the stored one, even when it is 0.
        QTest::newRow("no port") << "" << (pen + QStringList{"--port", "0"}) << 5
                                 << "Kommunikasjon for Opticon er ikke definert!" << false;
        // The test function makes "file" an ordinary file, so no folder can exist below it. Unlike
        // permission bits, this also stops a test run by root.
        QTest::newRow("a folder that cannot be written")
            << "" << (pen + QStringList{"--mappe", "<root>/file/data"}) << 5
            << "Du har ikke tilstrekkelige rettigheter i mappen" << false;
        QTest::newRow("no folder chosen")
            << "no folder" << pen << 5 << "Ingen datamappe er valgt." << false;
        QTest::newRow("an unknown option") << "" << (pen + QStringList{"--fort", "1"}) << 2
                                           << "Ukjent valg for «velkar hent»: --fort" << false;
        QTest::newRow("an option without its value") << "" << (pen + QStringList{"--port"}) << 2
                                                     << "Valget --port mangler sin verdi." << false;
        // The row leaves out --virtual-pen, since with it the program would not look for the
        // dock's host at all.
        QTest::newRow("the dock host missing")
            << "no dock host" << QStringList() << 7 << "Finner ikke dokkprogrammet" << false;
    }
    void fetchEndsWithItsCode() {
        QFETCH(QString, setup);
        QFETCH(QStringList, arguments);
        QFETCH(int, code);
        QFETCH(QString, says);
        QFETCH(bool, fileLeft);
        Sandbox box;
        QProcessEnvironment extra;
        if (setup == QLatin1String("empty pen"))
            box.changePen([](PenState& state) { state.records.clear(); });
        if (setup == QLatin1String("receive error"))
            box.changePen([](PenState& state) { state.faults.receiveError = 7; });
        // A folder bearing the name of a file the program wants to write makes opening that file
        // fail for any user. The reply and the log are blocked in the same way, each in the folder
        // where the program writes it.
        if (setup == QLatin1String("record blocked"))
            QVERIFY(QDir(box.data(QStringLiteral("a"))).mkdir(kFetchRecordName));
        if (setup == QLatin1String("reply blocked"))
            QVERIFY(QDir(box.work()).mkdir(QStringLiteral("OK.txt")));
        if (setup == QLatin1String("log blocked"))
            QVERIFY(QDir(box.data(QStringLiteral("a"))).mkdir(QStringLiteral("OPL.log")));
        // An empty value is stored over the folder the Sandbox chose, which the program has to
        // treat as no choice made.
        if (setup == QLatin1String("no folder"))
            box.settings().LagreInnstilling(kApplicationTitle, QStringLiteral("frmDataInn"),
                                            QStringLiteral("ZLMMappe"), QString());
        if (setup == QLatin1String("no dock host"))
            extra = noDockHost(box);
        QFile(box.root() + QStringLiteral("/file")).open(QIODevice::WriteOnly);
        arguments.replaceInStrings(QStringLiteral("<root>"), box.root());
        // Taken after the setup, so that for the empty pen "unchanged" means still empty and not
        // the five scans it began with.
        const QStringList penBefore = box.penState().records;

        const Ended ended = box.run(QStringList{QStringLiteral("hent")} + arguments, extra);
        QVERIFY2(QString::fromUtf8(ended.both()).contains(says), ended.both().constData());
        QCOMPARE(ended.code, code);
        const QString dataFile = finalFileIn(box.data(QStringLiteral("a")));
        QCOMPARE(!dataFile.isEmpty(), fileLeft);
        // Of the rows that end with 0, just the real fetch passes all three conditions. The help
        // row has no setup either, but expects no file, and goes on to the last branch, where the
        // pen must be untouched.
        if (code == 0 && setup.isEmpty() && fileLeft) {
            QVERIFY(box.penState().records.isEmpty());
            QVERIFY2(ended.out.contains("Datafil: " + dataFile.toUtf8()), ended.out.constData());
        } else if (code == 9) {
            // With the log blocked the pen has already been emptied when the run fails, while no
            // finished data file is in the folder. This is the one failure here after which the
            // pen no longer holds the records.
            QVERIFY(box.penState().records.isEmpty());
        } else {
            QCOMPARE(box.penState().records, penBefore);
        }
    }

    // --json: one object on standard output for a script, everything else on standard error;
    // --port and --mappe hold for this run only.
    void jsonForScripts() {
        Sandbox box;
        const QString other = box.data(QStringLiteral("b"));
        QVERIFY(QDir().mkpath(other));
        // Port and folder are given in the two forms an option may take, with an equals sign and
        // as a separate word, so both are read in one run.
        const Ended ended = box.run({QStringLiteral("hent"), QStringLiteral("--virtual-pen"),
                                     QStringLiteral("--json"), QStringLiteral("--port=1"),
                                     QStringLiteral("--mappe"), other});
        QCOMPARE(ended.code, 0);
        // One line break in all: the object is written compactly on a single line that is properly
        // ended, and no progress text has slipped in before or after it.
        QCOMPARE(ended.out.count('\n'), 1);
        QJsonParseError error;
        const QJsonObject result = QJsonDocument::fromJson(ended.out, &error).object();
        QCOMPARE(error.error, QJsonParseError::NoError);
        // A missing number would otherwise read as 0, which means success here. The default of -1
        // makes an absent "kode" fail.
        QCOMPARE(result.value("kode").toInt(-1), 0);
        QCOMPARE(result.value("utfall").toString(), QStringLiteral("hentet_og_tomt"));
        QCOMPARE(result.value("pennen_tomt").toBool(), true);
        QCOMPARE(result.value("penn_id").toString(), QStringLiteral("0001"));
        QCOMPARE(result.value("spenning").toDouble(), 3.95);
        QCOMPARE(result.value("antall_koder").toInt(), 6); // the ID line and five scans
        QCOMPARE(result.value("datafil").toString(), finalFileIn(other));
        QVERIFY(result.value("datafil").toString().endsWith(QStringLiteral(" 0001")));
        QVERIFY(ended.err.contains("Vekker OPL\n"));
        QVERIFY(ended.err.contains("Data fra penn er hentet."));
        // The folder given with --mappe must not have replaced the stored one, and the stored
        // folder must not have received a file as well.
        QCOMPARE(box.settings().LeseInnstilling(kApplicationTitle, QStringLiteral("frmDataInn"),
                                                QStringLiteral("ZLMMappe"), QString()),
                 box.data(QStringLiteral("a")));
        QVERIFY(finalFileIn(box.data(QStringLiteral("a"))).isEmpty());
    }

    // What --json says of the pen matches what became of it: emptied only when the reply went
    // out, and the reason with the terminal's line ends.
    void jsonTellsWhatBecameOfThePen_data() {
        QTest::addColumn<QString>("setup");
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("outcome");
        QTest::addColumn<bool>("emptied");
        QTest::addColumn<QString>("reason"); // how "grunn" begins
        QTest::newRow("emptied") << "" << 0 << "hentet_og_tomt" << true << "";
        QTest::newRow("reply blocked") << "reply blocked" << 3 << "hentet_ikke_tomt" << false
                                       << "Svarfilen OK.txt kunne ikke skrives";
        QTest::newRow("log blocked") << "log blocked" << 9 << "hentet_ikke_levert" << true
                                     << "Dataene fra pennen er IKKE levert videre";
        // An empty pen gives "pennen_tomt" false although it has no records, because this run did
        // not empty it.
        QTest::newRow("empty pen") << "empty pen" << 4 << "ingenting_mottatt" << false
                                   << "Nedlastning feilet!\nEller pennen inneholdt ingen data!";
    }
    void jsonTellsWhatBecameOfThePen() {
        QFETCH(QString, setup);
        QFETCH(int, code);
        QFETCH(QString, outcome);
        QFETCH(bool, emptied);
        QFETCH(QString, reason);
        Sandbox box;
        if (setup == QLatin1String("reply blocked"))
            QVERIFY(QDir(box.work()).mkdir(QStringLiteral("OK.txt")));
        if (setup == QLatin1String("log blocked"))
            QVERIFY(QDir(box.data(QStringLiteral("a"))).mkdir(QStringLiteral("OPL.log")));
        if (setup == QLatin1String("empty pen"))
            box.changePen([](PenState& state) { state.records.clear(); });

        const Ended ended = box.run(
            {QStringLiteral("hent"), QStringLiteral("--virtual-pen"), QStringLiteral("--json")});

        const QJsonObject result = QJsonDocument::fromJson(ended.out).object();
        QCOMPARE(ended.code, code);
        QCOMPARE(result.value("kode").toInt(-1), code);
        QCOMPARE(result.value("utfall").toString(), outcome);
        // The default is the opposite of what the row expects, so a missing key fails in both
        // directions and cannot pass as false.
        QCOMPARE(result.value("pennen_tomt").toBool(!emptied), emptied);
        // The empty pen is left out because it has no records before or after, which would
        // contradict its expected false.
        if (setup != QLatin1String("empty pen"))
            QCOMPARE(box.penState().records.isEmpty(), emptied);
        const QString grunn = result.value("grunn").toString();
        QVERIFY2(grunn.startsWith(reason), qPrintable(grunn));
        QVERIFY(!grunn.contains(u'\r'));
        // When nothing was received there is nothing to say about emptying, so for code 4 no
        // message may claim that the pen was not emptied.
        for (const QJsonValue message : result.value("meldinger").toArray())
            QVERIFY2(!(code == 4 && message.toString().contains(QStringLiteral("IKKE tømt"))),
                     qPrintable(message.toString()));
    }

    // A second fetch, from the command line, while another one holds the data folder or the
    // dock, ends at once with code 6 and touches nothing: not the folder, not the pen.
    void secondFetchTouchesNothing_data() {
        QTest::addColumn<QString>("first");      // "hent" or "window"
        QTest::addColumn<QStringList>("second"); // the second command
        QTest::addColumn<QString>("says");       // <data>: the first fetch's data folder
        const QStringList hent{QStringLiteral("hent"), QStringLiteral("--virtual-pen")};
        QTest::newRow("two hent into one folder")
            << "hent" << hent << "En annen henting pågår i mappen <data>.";
        // The second fetch gets a folder of its own, so the folder cannot be what stops it; the
        // port has to be. That is why the expected text names the port and not the folder.
        QTest::newRow("two hent on one dock")
            << "hent" << (hent + QStringList{"--mappe", "<other>"})
            << "En annen henting pågår på port 1.";
        QTest::newRow("hent while the window fetches")
            << "window" << hent << "En annen henting pågår i mappen <data>.";
        QTest::newRow("os-versjon while a fetch holds the dock")
            << "hent" << QStringList{"os-versjon", "--virtual-pen"}
            << "En annen henting pågår på port 1.";
    }
    void secondFetchTouchesNothing() {
        QFETCH(QString, first);
        QFETCH(QStringList, second);
        QFETCH(QString, says);
        Sandbox box;
        const QString data = box.data(QStringLiteral("a"));
        const QString other = box.data(QStringLiteral("b"));
        QVERIFY(QDir().mkpath(other));
        const QStringList penBefore = box.penState().records;

        QProcess holder;
        QByteArray holderOutput;
        if (first == QLatin1String("window")) {
            startChild(holder, box.pen(), box.config(), box.work(), QStringLiteral("receive"));
            QVERIFY2(waitForLine(holder, "MARK receive", holderOutput), holderOutput.constData());
        } else {
            box.start(holder, {QStringLiteral("hent"), QStringLiteral("--virtual-pen")});
            // The second command must not start before the first holds the folder and the dock.
            // This line is taken as the sign that it does; without the wait, either of the two
            // might get there first.
            QVERIFY2(waitForOutputLine(holder, "Vekker OPL", holderOutput),
                     holderOutput.constData());
        }
        // Noted once the first fetch is under way, because that fetch may itself put files in the
        // folder. What is compared later is thus the effect of the second command alone.
        const QMap<QString, QByteArray> filesBefore = filesIn(data);

        second.replaceInStrings(QStringLiteral("<other>"), other);
        const Ended ended = box.run(second);
        QCOMPARE(ended.code, 6);
        const QString expected = QString(says).replace(QStringLiteral("<data>"), data);
        QVERIFY2(QString::fromUtf8(ended.out).contains(expected), ended.both().constData());
        QVERIFY2(!ended.out.contains("Vekker OPL"), ended.out.constData()); // not even woken
        QCOMPARE(filesIn(data), filesBefore);
        // Matters for the row that fetches into this folder: the refused command must not have
        // left even a started file there.
        QVERIFY(filesIn(other).isEmpty());

        if (first == QLatin1String("window")) {
            // The window's fetch was held at the receive and is not let go on, so it is killed,
            // and the pen must still have all its records. The command line's fetch is instead
            // allowed to finish, which shows that the refused command did not disturb it.
            holder.kill();
            QVERIFY(holder.waitForFinished(5000));
            QCOMPARE(box.penState().records, penBefore);
        } else {
            const Ended firstEnded = Sandbox::ended(holder);
            QCOMPARE(firstEnded.code, 0);
            QVERIFY(!finalFileIn(data).isEmpty());
        }
    }

    // The command line's fetch and the window's, each from a pen with the same records: the
    // same data file, the same OPL.log entry and the same final name, but for the moments at
    // which they ran.
    void sameFilesAsTheWindowsFetch() {
        Sandbox box;
        const QString penCopy = box.root() + QStringLiteral("/pen-copy");
        QVERIFY(QDir().mkpath(penCopy));
        // The copy is made before either fetch runs, since the first one empties the pen it reads.
        // It takes the files directly in the folder, not any subfolders.
        for (const QString& name : QDir(box.pen()).entryList(QDir::Files))
            QVERIFY(QFile::copy(box.pen() + u'/' + name, penCopy + u'/' + name));
        const QString windowData = box.data(QStringLiteral("a"));
        const QString commandData = box.data(QStringLiteral("c"));
        QVERIFY(QDir().mkpath(commandData));

        QProcess window;
        startChild(window, box.pen(), box.config(), box.work(), QString());
        QByteArray windowOutput;
        QVERIFY2(waitForLine(window, "DONE", windowOutput), windowOutput.constData());
        // The window's process is gone before the command starts. Both use port 1, so a window
        // still holding it would make the command end with code 6.
        QVERIFY(window.waitForFinished(5000));

        QProcessEnvironment otherPen;
        otherPen.insert(QStringLiteral("VELKAR_VIRTUAL_PEN_DIR"), penCopy);
        const Ended ended = box.run({QStringLiteral("hent"), QStringLiteral("--virtual-pen"),
                                     QStringLiteral("--mappe"), commandData},
                                    otherPen);
        QCOMPARE(ended.code, 0);

        const QString windowFile = finalFileIn(windowData);
        const QString commandFile = finalFileIn(commandData);
        // Two names that were both empty would compare as equal, so it is first made sure that
        // both fetches delivered a file. The log gets the same check below.
        QVERIFY(!windowFile.isEmpty() && !commandFile.isEmpty());
        QCOMPARE(withoutTimes(QFileInfo(commandFile).fileName().toLatin1()),
                 withoutTimes(QFileInfo(windowFile).fileName().toLatin1()));
        // The file's first line holds the pen's clock at the receive.
        QCOMPARE(withoutTimes(readFile(commandFile)), withoutTimes(readFile(windowFile)));
        const QByteArray windowLog = readFile(windowData + QStringLiteral("/OPL.log"));
        QVERIFY(!windowLog.isEmpty());
        QCOMPARE(withoutTimes(readFile(commandData + QStringLiteral("/OPL.log"))),
                 withoutTimes(windowLog));
    }

    // --help and the manual page describe every command, option and exit code, each in its own
    // section; the manual page also names every outcome a script may read from --json.
    void helpAndManualDescribeEverything_data() {
        QTest::addColumn<QString>("helpSection");
        QTest::addColumn<QString>("inHelp"); // empty: the manual page's alone
        QTest::addColumn<QString>("manualSection");
        QTest::addColumn<QString>("inManual");
        // Manual pages write a hyphen that is to be typed as a backslash and a hyphen, so "--port"
        // is looked for as "\-\-port" and "os-versjon" as "os\-versjon".
        const auto groff = [](QString text) {
            return text.replace(u'-', QStringLiteral("\\-"));
        };
        for (const QString& command :
             {QStringLiteral("hent"), QStringLiteral("os-versjon"), QStringLiteral("sjekk")})
            QTest::addRow("command %s", qPrintable(command)) << "Bruk:"
                                                             << "\n" + command + "  "
                                                             << ".SH COMMANDS"
                                                             << "\n.B " + groff(command) + "\n";
        for (const QString& option :
             {QStringLiteral("--port"), QStringLiteral("--mappe"), QStringLiteral("--virtual-pen"),
              QStringLiteral("--json"), QStringLiteral("--rapport"), QStringLiteral("--help"),
              QStringLiteral("--version")})
            QTest::addRow("option %s", qPrintable(option)) << "Valg:"
                                                           << "  " + option + " "
                                                           << ".SH OPTIONS" << groff(option);
        // The code is sought with its surroundings: a line start and two spaces before it, two
        // spaces after it. Looking for "1" alone would also be satisfied by the line for 10.
        for (int code = 0; code <= 10; ++code)
            QTest::addRow("exit code %d", code)
                << "Avslutningskoder:" << QStringLiteral("\n  %1  ").arg(code) << ".SH EXIT STATUS"
                << QStringLiteral("\n.B %1\n").arg(code);
        // The help text does not list these names, so its two columns are empty and the test goes
        // straight to the manual page.
        for (const char* outcome :
             {"hentet_og_tomt", "hentet_ikke_tomt", "hentet_ikke_levert", "ingenting_mottatt",
              "ikke_satt_opp", "opptatt", "dokk_mangler", "stoppet", "sporsmal_avvist"})
            QTest::addRow("outcome %s", outcome) << ""
                                                 << ""
                                                 << ".B utfall" << outcome;
    }
    void helpAndManualDescribeEverything() {
        QFETCH(QString, helpSection);
        QFETCH(QString, inHelp);
        QFETCH(QString, manualSection);
        QFETCH(QString, inManual);
        // Drops everything before the heading and keeps the rest to the end of the text. A missing
        // heading gives an empty string, so the search that follows fails.
        const auto section = [](const QString& text, const QString& heading) {
            const qsizetype start = text.indexOf(heading);
            return start < 0 ? QString() : text.mid(start);
        };
        if (!inHelp.isEmpty()) {
            // The unnamed Sandbox lives until run() has returned and is then removed; the result
            // is a copy that needs nothing from it. If the run fails, every row that looks at the
            // help text fails with it.
            static const Ended ended =
                Sandbox().run({QStringLiteral("--help")}); // once for all rows
            QCOMPARE(ended.code, 0);
            const QString help = section(QString::fromUtf8(ended.out), helpSection);
            QVERIFY2(help.contains(inHelp), qPrintable(help));
        }
        const QString manual =
            section(QString::fromUtf8(readFile(QStringLiteral(VELKAR_MANUAL_PAGE))), manualSection);
        QVERIFY2(manual.contains(inManual), qPrintable(manualSection));
    }

    // velkar os-versjon prints the pen's answer and its type (a pen answering "XAQ" takes the
    // images of "XBQ").
    void osVersionPrintsTheAnswer() {
        Sandbox box;
        box.changePen([](PenState& state) { state.type = QStringLiteral("XAQ"); });
        const Ended ended =
            box.run({QStringLiteral("os-versjon"), QStringLiteral("--virtual-pen")});
        QCOMPARE(ended.code, 0);
        // Both lines are sought as one string, so the type has to follow directly after the
        // answer.
        QVERIFY2(ended.out.contains("OS-versjon: XAQ V02.37\nType: XBQ\n"), ended.out.constData());
    }

    // velkar sjekk looks at everything a fetch needs without waking the pen: each line its
    // status, what was found, and under a warning or a fault the text a fetch would show. It
    // ends with 10 when a check found a fault, and leaves nothing behind.
    void selfCheckSaysWhatAFetchWouldMeet_data() {
        QTest::addColumn<QString>("setup");
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<int>("code");
        QTest::addColumn<QStringList>("says"); // <data>: the data folder, <root>: the sandbox
        const QStringList pen{QStringLiteral("--virtual-pen")};
        // A missing image is a warning, and warnings alone leave the exit code at 0. The status
        // fills nine columns, "advarsel" and one space or "ok" and seven, and the explanation
        // under it is indented by the same nine.
        const QString noImage = QStringLiteral("advarsel Bilde KVTIDR.S32: mangler\n"
                                               "         Filen: KVTIDR.S32 eksisterer ikke!\n");
        QTest::newRow("all set but the images")
            << "" << pen << 0
            << QStringList{
                   "ok       Port: COM1\n",
                   "ok       Datamappe: <data>/ kan skrives\n",
                   "ok       Filsystem: ",
                   "ok       Annen henting: ingen annen henting bruker mappen eller porten\n",
                   "ok       Ledig plass: ",
                   "ok       Dokk: den virtuelle pennen\n",
                   noImage};
        QTest::newRow("the images in place")
            << "images" << pen << 0
            << QStringList{"ok       Bilde KVTIDR.S32: <root>/share/velkar/images/KVTIDR.S32\n",
                           "ok       Bilde XBQV0205.S32: "};
        // Besides the fault, the row expects the line for the data folder, which shows that the
        // checks go on after one has failed.
        QTest::newRow("no port") << "" << (pen + QStringList{"--port", "0"}) << 10
                                 << QStringList{"feil     Port: «0»\n",
                                                "         Kommunikasjon for Opticon er ikke "
                                                "definert!\n",
                                                "ok       Datamappe: "};
        QTest::newRow("a folder that cannot be written")
            << "" << (pen + QStringList{"--mappe", "<root>/file/data"}) << 10
            << QStringList{"feil     Datamappe: <root>/file/data\n",
                           "         Du har ikke tilstrekkelige rettigheter i mappen: "
                           "<root>/file/data/\n",
                           "ok       Dokk: "};
        QTest::newRow("another fetch in the folder")
            << "folder held" << pen << 10
            << QStringList{"feil     Annen henting: mappen eller porten er i bruk\n",
                           "         En annen henting pågår i mappen <data>.\n"};
        QTest::newRow("the dock host missing")
            << "no dock host" << QStringList() << 10
            << QStringList{"feil     Dokk: pennens styringsprogram\n",
                           "         Finner ikke dokkprogrammet velkar-dock.exe"};
        // The "Wine" here ends at once: the host never answers, and the port is looked at
        // all the same.
        QTest::newRow("the port led to a device in Wine")
            << "wine" << QStringList() << 10
            << QStringList{"ok       Dokk: pennens styringsprogram " VELKAR_PROGRAM "\n",
                           "ok       Wine: /bin/true, prefikset <root>/prefix\n",
                           "feil     Dokkprogram: startet ikke, eller svarte ikke\n",
                           "ok       Port i Wine: COM1 går til /dev/null (verdien under "
                           "HKLM\\Software\\Wine\\Ports)\n"};
        // The sandbox's prefix lists COM1 alone, so port 2 is a valid number that leads nowhere.
        QTest::newRow("a port that leads nowhere in Wine")
            << "wine" << QStringList{"--port", "2"} << 10
            << QStringList{"feil     Port i Wine: COM2\n",
                           "         Porten COM2 finnes ikke i Wine-prefikset <root>/prefix, så "
                           "pennen kan ikke nås der.\n"};
        // Gives two lines for one port: a warning because the number is above 9, and a fault
        // because the prefix does not list it. The code 10 comes from faults, not from the
        // warning.
        QTest::newRow("a port above 9")
            << "wine" << QStringList{"--port", "12"} << 10
            << QStringList{"advarsel Portnummer: COM12\n",
                           "         Pennens styringsprogram åpner trolig bare portene COM1 til "
                           "COM9, og når da ikke dokken på COM12.\n",
                           "feil     Port i Wine: COM12\n"};
    }
    void selfCheckSaysWhatAFetchWouldMeet() {
        QFETCH(QString, setup);
        QFETCH(QStringList, arguments);
        QFETCH(int, code);
        QFETCH(QStringList, says);
        Sandbox box;
        const QString data = box.data(QStringLiteral("a"));
        QProcessEnvironment extra;
        // Set for every row, so that images the user has in their own data folder cannot turn the
        // expected warning about a missing one into an ok.
        extra.insert(QStringLiteral("XDG_DATA_HOME"), box.root() + QStringLiteral("/share"));
        if (setup == QLatin1String("images")) {
            const QString images = box.root() + QStringLiteral("/share/velkar/images/");
            QVERIFY(QDir().mkpath(images));
            // Empty files are enough, as the check is expected to accept an image by its being
            // there under the right name.
            for (const char* name : {"KVTIDR.S32", "KVTOSE2.S32", "LBBV0237.S32", "XBQV0205.S32"})
                QVERIFY(QFile(images + QLatin1String(name)).open(QIODevice::WriteOnly));
        }
        // Declared outside the branch so that the lock lasts until the end of the test and is held
        // while the program runs. Inside the branch it would go out of scope before the program
        // started.
        FetchLock held;
        if (setup == QLatin1String("folder held"))
            QCOMPARE(held.acquire(dataFolderLockPath(data + u'/')), FetchLock::Outcome::Taken);
        if (setup == QLatin1String("no dock host"))
            extra.insert(noDockHost(box));
        if (setup == QLatin1String("wine")) {
            // The missing host's settings supply the prefix and the choice of dock; the two
            // variables after them then replace the host's path and name the Wine to use. In the
            // opposite order the missing path would win.
            extra.insert(noDockHost(box));
            // A host and a "Wine" that are there; that Wine ends at once.
            extra.insert(QStringLiteral("VELKAR_DOCK_HOST"), QStringLiteral(VELKAR_PROGRAM));
            extra.insert(QStringLiteral("VELKAR_WINE"), QStringLiteral("/bin/true"));
        }
        QFile(box.root() + QStringLiteral("/file")).open(QIODevice::WriteOnly);
        arguments.replaceInStrings(QStringLiteral("<root>"), box.root());
        const QStringList penBefore = box.penState().records;
        // Hidden names are included because a trial file or lock left behind may well start with a
        // dot. The list is taken after the lock above, so what that lock adds counts as already
        // there.
        const QStringList dataBefore = QDir(data).entryList(QDir::AllEntries | QDir::Hidden);

        const Ended ended = box.run(QStringList{QStringLiteral("sjekk")} + arguments, extra);
        const QString out = QString::fromUtf8(ended.out);
        for (QString expected : says) {
            expected.replace(QStringLiteral("<data>"), data)
                .replace(QStringLiteral("<root>"), box.root());
            QVERIFY2(out.contains(expected),
                     qPrintable(expected + QStringLiteral("\n---\n") + out));
        }
        QCOMPARE(ended.code, code);
        QCOMPARE(box.penState().records, penBefore); // the pen was never woken
        QCOMPARE(QDir(data).entryList(QDir::AllEntries | QDir::Hidden), dataBefore);
    }

    // --json gives one object a script can read: the outcome and every check.
    void selfCheckJson() {
        Sandbox box;
        const Ended ended = box.run(
            {QStringLiteral("sjekk"), QStringLiteral("--virtual-pen"), QStringLiteral("--json")});
        QCOMPARE(ended.code, 0);
        const QJsonObject object = QJsonDocument::fromJson(ended.out).object();
        QCOMPARE(object.value(QStringLiteral("kode")).toInt(), 0);
        QCOMPARE(object.value(QStringLiteral("utfall")).toString(), QStringLiteral("ok"));
        const QJsonArray checks = object.value(QStringLiteral("sjekker")).toArray();
        // A lower bound, so that a new check does not break the test. The position of the first
        // check is fixed all the same: it has to be the port.
        QVERIFY(checks.size() >= 8);
        const QJsonObject first = checks.first().toObject();
        QCOMPARE(first.value(QStringLiteral("navn")).toString(), QStringLiteral("Port"));
        QCOMPARE(first.value(QStringLiteral("status")).toString(), QStringLiteral("ok"));
        QCOMPARE(first.value(QStringLiteral("funnet")).toString(), QStringLiteral("COM1"));
        // The key is there even when the check is ok and there is nothing to do, so a script can
        // read it without first asking whether it exists.
        QVERIFY(first.contains(QStringLiteral("tiltak")));
    }

    // --rapport FIL writes, besides the check's own output and code, one file for the pen's
    // supplier: the checks as printed, the version and platform, Wine, every stored setting with
    // the licence keys hidden, and the end of the dock's trace, across its files.
    void selfCheckReport_data() {
        QTest::addColumn<QString>("setup");
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<int>("code");
        // <data>: the data folder, <root>: the sandbox, <trace>: the trace's folder,
        // <version>: what --version prints
        QTest::addColumn<QStringList>("holds");
        QTest::addColumn<QStringList>("never");
        const QStringList pen{QStringLiteral("--virtual-pen")};
        QTest::newRow("the checks, the version and the platform")
            << "" << pen << 0
            << QStringList{"Rapport fra velkar sjekk\nLaget: ",
                           "\n== Program og plattform ==\nVersjon: <version>\nSystem: ",
                           "\nKjerne: ",
                           "\nProsessor: ",
                           "\nBygget for: ",
                           "\nWine: ikke brukt\n",
                           "\n== Sjekker ==\nok       Port: COM1\n",
                           "ok       Dokk: den virtuelle pennen\n"}
            << QStringList{};
        // The report stays plain text when the output is an object: the checks are there as
        // printed lines, and the object's "kode" is not.
        QTest::newRow("with --json")
            << "" << (pen + QStringList{"--json"}) << 0
            << QStringList{"\n== Sjekker ==\nok       Port: COM1\n"} << QStringList{"\"kode\""};
        QTest::newRow("a fault is told as printed, with the check's code")
            << "" << (pen + QStringList{"--port", "0"}) << 10
            << QStringList{"feil     Port: «0»\n         Kommunikasjon for Opticon er ikke "
                           "definert!\n"}
            << QStringList{};
        // The stored key is 11 characters long, and that number is all the report may tell of it.
        // The key itself is on the list of texts that must not appear.
        QTest::newRow("the settings, a licence key only by its length")
            << "licence" << pen << 0
            << QStringList{"\n== Innstillinger i <root>/config/Velkar/Velkar.ini ==\n",
                           "\n[Dokk]\nLisens.NETOLibCtl.NetoCtl=<skjult, 11 tegn>\n",
                           "\n[frmDataInn]\nZLMMappe=<data>\n"}
            << QStringList{"HEMMELIG123"};
        QTest::newRow("no trace yet")
            << "" << pen << 0
            << QStringList{"\n== Dokkens sporing ==\nIngen sporing ennå i <trace>.\n"}
            << QStringList{};
        QTest::newRow("a short trace, all of it")
            << "short trace" << pen << 0
            << QStringList{"\n== Dokkens sporing, de siste 3 linjene i <trace> ==\n"
                           "1000 42 > first\n1000 42 > second\n1000 42 > third\n"}
            << QStringList{};
        // The two newer files hold 150 and 100 lines. The last 200 are thus all 100 of the newer
        // file and 100 of the older one, from 50 to 149; "older 49" and the third file fall
        // outside. The ">" before the text keeps "older 149" from matching "older 49".
        QTest::newRow("a long trace: the last 200 lines across two files, the oldest first")
            << "long trace" << pen << 0
            << QStringList{"\n== Dokkens sporing, de siste 200 linjene i <trace> ==\n"
                           "1000 42 > older 50\n",
                           "1000 42 > older 149\n1000 42 > newer 0\n", "1000 42 > newer 99\n"}
            << QStringList{"> older 49\n", "> oldest"};
        // The script prints two lines and the report may hold the first alone, so the second is
        // listed among the texts that must not appear.
        QTest::newRow("Wine's version") << "wine" << QStringList() << 10
                                        << QStringList{"\nWine: wine-9.0 (Velkar) (<root>/wine)\n",
                                                       "feil     Dokk: pennens styringsprogram\n"}
                                        << QStringList{"andre linje"};
        QTest::newRow("a Wine that cannot be run")
            << "wine not runnable" << QStringList() << 10
            << QStringList{"\nWine: <root>/wine kan ikke kjøres\n"} << QStringList{};
    }
    void selfCheckReport() {
        QFETCH(QString, setup);
        QFETCH(QStringList, arguments);
        QFETCH(int, code);
        QFETCH(QStringList, holds);
        QFETCH(QStringList, never);
        Sandbox box;
        const QString trace = box.root() + QStringLiteral("/state/velkar");
        QProcessEnvironment extra;
        // Set for every row, so the trace is read from the sandbox and not from the user's own
        // state folder, where an earlier run may have left one.
        extra.insert(QStringLiteral("XDG_STATE_HOME"), box.root() + QStringLiteral("/state"));
        if (setup == QLatin1String("licence"))
            box.settings().LagreInnstilling(kApplicationTitle, QStringLiteral("Dokk"),
                                            QStringLiteral("Lisens.NETOLibCtl.NetoCtl"),
                                            QStringLiteral("HEMMELIG123"));
        if (setup == QLatin1String("short trace"))
            writeTrace(trace, QStringLiteral("dock.log"), {"first", "second", "third"});
        if (setup == QLatin1String("long trace")) {
            // The plain name is the newest file and a higher number an older one. The report has
            // to read dock.1.log before dock.log to print the lines oldest first.
            writeTrace(trace, QStringLiteral("dock.2.log"), numbered(QStringLiteral("oldest"), 5));
            writeTrace(trace, QStringLiteral("dock.1.log"), numbered(QStringLiteral("older"), 150));
            writeTrace(trace, QStringLiteral("dock.log"), numbered(QStringLiteral("newer"), 100));
        }
        // Covers both setups whose names begin with "wine". The second gets the same script and
        // then loses the right to run it.
        if (setup.startsWith(QLatin1String("wine"))) {
            extra.insert(noDockHost(box));
            extra.insert(QStringLiteral("VELKAR_WINE"), box.root() + QStringLiteral("/wine"));
            writeScript(box.root() + QStringLiteral("/wine"), "wine-9.0 (Velkar)\\nandre linje");
        }
        // Replaces all permissions, leaving no execute bit for anyone; without one even root
        // cannot start the script.
        if (setup == QLatin1String("wine not runnable"))
            QVERIFY(QFile::setPermissions(box.root() + QStringLiteral("/wine"),
                                          QFile::ReadOwner | QFile::WriteOwner));
        // Asked of the program itself, so the expected report follows its version without a change
        // here. The line break at its end is trimmed off before the comparison.
        const QString version = QString::fromUtf8(box.run({QStringLiteral("--version")}).out);
        const QString report = box.root() + QStringLiteral("/rapport.txt");

        const Ended ended = box.run(
            QStringList{QStringLiteral("sjekk"), QStringLiteral("--rapport"), report} + arguments,
            extra);
        QCOMPARE(ended.code, code);
        const QString text = QString::fromUtf8(readFile(report));
        // Without --json the program's output must be in the report word for word, right after the
        // heading. With --json the output is the object, which is not copied there, so the
        // comparison does not apply.
        if (!arguments.contains(QStringLiteral("--json")))
            QVERIFY2(
                text.contains(QStringLiteral("\n== Sjekker ==\n") + QString::fromUtf8(ended.out)),
                qPrintable(text));
        for (QString expected : holds) {
            expected.replace(QStringLiteral("<data>"), box.data(QStringLiteral("a")))
                .replace(QStringLiteral("<root>"), box.root())
                .replace(QStringLiteral("<trace>"), trace)
                .replace(QStringLiteral("<version>"), version.trimmed());
            QVERIFY2(text.contains(expected),
                     qPrintable(expected + QStringLiteral("\n---\n") + text));
        }
        for (const QString& unexpected : never)
            QVERIFY2(!text.contains(unexpected), qPrintable(unexpected));
        // Nothing may follow the newest trace line, which makes the trace the report's last
        // section.
        if (setup == QLatin1String("long trace"))
            QVERIFY(text.endsWith(QStringLiteral("> newer 99\n")));
    }

    // A report that cannot be written, or --rapport used wrongly, ends the command at once with
    // 2 and a message on standard error: nothing is checked and no file is left.
    void selfCheckReportThatCannotBeWritten_data() {
        QTest::addColumn<QStringList>("arguments"); // <root>: the sandbox
        QTest::addColumn<QString>("says");
        QTest::newRow("in a folder that is a file")
            << QStringList{"sjekk", "--rapport", "<root>/file/rapport.txt"}
            << "Rapporten kan ikke skrives til <root>/file/rapport.txt. Velg en fil i en mappe "
               "du kan skrive i.\n";
        // The folder is not created for the user: a path into a missing one is refused just like a
        // path that cannot exist. The row also uses the form with the equals sign.
        QTest::newRow("in a folder that does not exist")
            << QStringList{"sjekk", "--rapport=<root>/nowhere/rapport.txt"}
            << "Rapporten kan ikke skrives til <root>/nowhere/rapport.txt.";
        QTest::newRow("a folder in its place") << QStringList{"sjekk", "--rapport", "<root>/work"}
                                               << "Rapporten kan ikke skrives til <root>/work.";
        QTest::newRow("without its file")
            << QStringList{"sjekk", "--rapport"} << "Valget --rapport mangler sin verdi.";
        // The option belongs to the self-check, so another command reports it as unknown and does
        // not quietly ignore it.
        QTest::newRow("with another command")
            << QStringList{"hent", "--rapport", "<root>/rapport.txt"}
            << "Ukjent valg for «velkar hent»: --rapport";
    }
    void selfCheckReportThatCannotBeWritten() {
        QFETCH(QStringList, arguments);
        QFETCH(QString, says);
        Sandbox box;
        QFile(box.root() + QStringLiteral("/file")).open(QIODevice::WriteOnly);
        arguments.replaceInStrings(QStringLiteral("<root>"), box.root());
        // Taken after "file" is made and compared by name after the run. It covers what lies
        // directly in the sandbox's root, where the report refused to "hent" would have landed.
        const QStringList before = QDir(box.root()).entryList(QDir::AllEntries | QDir::Hidden);

        arguments.insert(1, QStringLiteral("--virtual-pen")); // before the option without a value
        const Ended ended = box.run(arguments);
        QCOMPARE(ended.code, 2);
        QVERIFY2(QString::fromUtf8(ended.err).contains(
                     says.replace(QStringLiteral("<root>"), box.root())),
                 ended.err.constData());
        // An empty standard output shows that the command stopped before its first check, since
        // the checks print their lines there.
        QCOMPARE(ended.out, QByteArray());
        QCOMPARE(QDir(box.root()).entryList(QDir::AllEntries | QDir::Hidden), before);
    }

    // velkar os-versjon ends with the codes of velkar hent: the port of this run is the one
    // asked on (port 1 is stored, and the pen answers there), and a dock that is missing is
    // told as one.
    void osVersionEndsWithItsCode_data() {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<bool>("dockMissing");
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("says");
        // Were the stored port used, the pen would answer and the command would end with 0. The
        // expected 5 therefore shows that the port given for this run is the one that counts.
        QTest::newRow("no port for this run, though one is stored")
            << QStringList{"--virtual-pen", "--port", "0"} << false << 5
            << "Com Port Nr. må først settes!";
        QTest::newRow("the dock host missing")
            << QStringList{} << true << 7 << "Finner ikke dokkprogrammet";
    }
    void osVersionEndsWithItsCode() {
        QFETCH(QStringList, arguments);
        QFETCH(bool, dockMissing);
        QFETCH(int, code);
        QFETCH(QString, says);
        Sandbox box;
        // Without a missing dock the extra environment is empty and changes nothing in what
        // start() sets up.
        const Ended ended = box.run(QStringList{QStringLiteral("os-versjon")} + arguments,
                                    dockMissing ? noDockHost(box) : QProcessEnvironment());
        QVERIFY2(QString::fromUtf8(ended.both()).contains(says), ended.both().constData());
        QCOMPARE(ended.code, code);
        // A command that failed must not also print an answer line, which a script might take for
        // the pen's version.
        QVERIFY2(!ended.out.contains("OS-versjon:"), ended.out.constData());
    }
};

VELKAR_TEST_MAIN(TestCommandLine)
#include "test_command_line.moc"
