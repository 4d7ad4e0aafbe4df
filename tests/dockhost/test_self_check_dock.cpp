// velkar sjekk on the dock as an office meets it: the real program, velkar-dock.exe under wine64
// in a fresh prefix where the test controls are registered, and one set-up per row (a licensed
// control with and without a key, a runtime DLL missing, a host of the wrong architecture, no
// prefix, a port led nowhere, a device the user may not open, the images missing). Each row reads
// the check's one JSON object and asserts the lines it names, the exit code, that the controls
// were created but never given a property or called (the pen is not woken), and that a stored
// licence key shows nowhere.

#include "devices/controls/WinePorts.h"
#include "tests/dockhost/DockText.h"
#include "tests/support/TestMain.h"
#include "tests/support/WinePrefix.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QScopeGuard>
#include <QTemporaryDir>

#include <algorithm>
#include <optional>

#include <grp.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

using namespace velkar;
using namespace velkar::test;

namespace {

// A line the row expects: its status and a part of what was found and of the remedy; status
// "-" means the line must be absent.
struct Expected {
    QString name;
    // The rows use "ok", "advarsel", "feil" and the test's own "-". The first three are compared
    // whole with the report's "status"; "-" is never looked for there but turns the search round.
    QString status;
    // Matched with contains(), so a row names only the part that it can know beforehand. Left
    // empty, it matches whatever the line says, and the same holds for remedy.
    QString found;
    QString remedy;
};

// What differs from the ready dock in a row.
enum class SetUp { Ready, WrongHost, NoPrefix, NoAccess };

// The three letters outside ASCII give the key different bytes in different encodings. That is why
// the search for leaks at the end of each row looks for more than one form of it.
const QString kLicenceKey = QStringLiteral("Velkar test licence \u00E6\u00F8\u00E5 1234");
// These are the full "navn" values of the report: the word Kontroll, a space, then the ProgID. The
// lookup compares them whole, so a shortened name would find no line.
const QString kNeto = QStringLiteral("Kontroll NETOLibCtl.NetoCtl");
const QString kLoader = QStringLiteral("Kontroll LoadDllLib_1_1Ctl.LoadDll");

} // namespace

// QtTest's addColumn and QFETCH carry the values as QVariant, which needs both types declared as
// metatypes. The macro specialises a Qt template and so has to stand outside the unnamed
// namespace, at global scope.
Q_DECLARE_METATYPE(QList<Expected>)
Q_DECLARE_METATYPE(SetUp)

class TestSelfCheckDock : public QObject {
    Q_OBJECT

    QTemporaryDir root_;
    // Its initialiser calls root_.filePath(), so root_ must stay declared above it: members are
    // built in the order of declaration. It also means that the prefix is destroyed before the
    // temporary folder that holds it.
    WinePrefix prefix_{root_.filePath(QStringLiteral("prefix"))};
    // Handed to the program as VELKAR_FAKE_RECORD and read back by penCalls(). The tests remove
    // the file before each run, so that entries from an earlier row are not counted against a
    // later one.
    QString record_;
    QString beside_; // a copy of the program beside the x86_64 host, found as its own host
    QString node_;   // a device node that only root and the group dialout may open

    QString path(const QString& name) const { return root_.filePath(name); }

    // wine64 with the prefix's environment; its output when it ended well.
    std::optional<QByteArray> wine(const QStringList& arguments) const {
        QProcess process;
        process.setProcessEnvironment(wineEnvironment(prefix_.path()));
        process.start(QStringLiteral(VELKAR_WINE64), arguments);
        // Blocks for at most two minutes. A program that cannot be started, one that runs past the
        // limit and one that ends with another code than 0 all give nullopt, so callers cannot
        // tell them apart.
        if (!process.waitForFinished(120000) || process.exitCode() != 0)
            return std::nullopt;
        return process.readAllStandardOutput();
    }

    // The class a ProgID names in the prefix's registry.
    QByteArray classOf(const QString& progId) const {
        // Asks for the key's default value (/ve) and takes the class out of the printed text. An
        // empty result means that the query failed or that no brace was printed.
        const auto output =
            wine({QStringLiteral("reg"), QStringLiteral("query"),
                  QStringLiteral("HKCR\\%1\\CLSID").arg(progId), QStringLiteral("/ve")});
        if (!output)
            return {};
        // Cuts from the first opening brace to the next closing one, both kept. With the braces at
        // 30 and 67 the length is 67 - 30 + 1 = 38, which is a class identifier in its usual
        // written form. The text around it is ignored.
        const qsizetype open = output->indexOf('{');
        return open < 0 ? QByteArray() : output->mid(open, output->indexOf('}', open) - open + 1);
    }

    // NETOLibCtl.NetoCtl made to name the class `clsid`, as another installation would.
    bool pointPenLinkAt(const QByteArray& clsid) const {
        // Writes the default value of the same key that classOf() reads. The /f makes reg
        // overwrite without asking; a question would find nobody to answer it and hold the call
        // until the time limit in wine().
        return wine({QStringLiteral("reg"), QStringLiteral("add"),
                     QStringLiteral("HKCR\\NETOLibCtl.NetoCtl\\CLSID"), QStringLiteral("/ve"),
                     QStringLiteral("/d"), QString::fromLatin1(clsid), QStringLiteral("/f")})
            .has_value();
    }

    // A device node of mode 0660 in the group dialout, like a serial adapter's; COM4 leads to it.
    bool makeDeviceWithoutAccess() {
        node_ = path(QStringLiteral("ttyUSB0"));
        const QByteArray nodePath = QFile::encodeName(node_);
        const group* dialout = ::getgrnam("dialout");
        // The order of the && chain matters. makedev(1, 3) is the null device on Linux, so no
        // hardware is needed; the test for a null dialout comes before gr_gid is read, since
        // getgrnam gives null where the group does not exist; and the port is mapped only when the
        // node stands with its owner and group.
        return ::mknod(nodePath.constData(), S_IFCHR | 0660, makedev(1, 3)) == 0 && dialout &&
               ::chown(nodePath.constData(), 0, dialout->gr_gid) == 0 &&
               !dock::mapWinePort(QStringLiteral(VELKAR_WINE64), prefix_.path(), 4, node_).failed();
    }

    // The row's own home, settings and data folder, open to the user "nobody" as well.
    QProcessEnvironment environmentFor(const QString& home, SetUp setUp,
                                       const QString& switchName) const {
        // Starts from the test prefix's environment and lays the row's values over it. Because
        // insert() replaces a value already there, the WINEPREFIX set further down wins over the
        // one for the ready prefix.
        QProcessEnvironment env = wineEnvironment(prefix_.path());
        env.insert(QStringLiteral("HOME"), home);
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/config"));
        env.insert(QStringLiteral("XDG_DATA_HOME"), home + QStringLiteral("/data"));
        env.insert(QStringLiteral("XDG_STATE_HOME"), home + QStringLiteral("/state"));
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), home + QStringLiteral("/run"));
        env.insert(QStringLiteral("VELKAR_WINE"), QStringLiteral(VELKAR_WINE64));
        env.insert(QStringLiteral("VELKAR_FAKE_RECORD"), record_);
        // Taken out so that a value already in the environment cannot steer which dock the row
        // tests.
        env.remove(QStringLiteral("VELKAR_DOCK"));
        // Goes together with the choice of program in eachSetUpIsReported(). Ready and NoPrefix
        // name the host outright; the two others leave the variable out, so that the copied
        // program has to find the host lying beside it. Changing one place without the other would
        // test another set-up than the row names.
        if (setUp == SetUp::Ready || setUp == SetUp::NoPrefix)
            env.insert(QStringLiteral("VELKAR_DOCK_HOST"), QStringLiteral(VELKAR_DOCK_HOST));
        else
            env.remove(QStringLiteral("VELKAR_DOCK_HOST"));
        // Nothing creates this folder. The "no prefix" row expects the same path in both the
        // finding and the remedy.
        if (setUp == SetUp::NoPrefix)
            env.insert(QStringLiteral("WINEPREFIX"), path(QStringLiteral("no-prefix")));
        if (!switchName.isEmpty())
            env.insert(switchName, QStringLiteral("1"));
        return env;
    }

    // The record's property sets and calls: what would reach the pen.
    QList<QByteArray> penCalls() const {
        QFile file(record_);
        QList<QByteArray> calls;
        // A record that was never written counts as no calls, since a run that ends before any
        // control is loaded may leave none.
        if (!file.open(QIODevice::ReadOnly))
            return calls;
        for (const QByteArray& line : file.readAll().split('\n')) {
            // The kind is the second word of a line, so "a put b" gives "put". value(1) returns an
            // empty array when there is no second word, as with the empty piece after the last
            // newline, where at(1) would be out of range.
            const QByteArray kind = line.split(' ').value(1);
            if (kind == "put" || kind == "call")
                calls << line;
        }
        return calls;
    }

private slots:
    void initTestCase() {
        QVERIFY(root_.isValid());
        // The user "nobody" of the last row must reach the copied program and the prefix.
        ::chmod(QFile::encodeName(root_.path()).constData(), 0755);
        // Set before any row runs, because environmentFor() and penCalls() both depend on it.
        record_ = path(QStringLiteral("record.txt"));
        QVERIFY(prefix_.create());
        // COM3 is the port that works, and most rows use it. COM4 is mapped only by
        // makeDeviceWithoutAccess(), and COM7 must stay unmapped for the row about a port led
        // nowhere.
        const dock::PortMapFailure mapped = dock::mapWinePort(
            QStringLiteral(VELKAR_WINE64), prefix_.path(), 3, QStringLiteral("/dev/null"));
        QVERIFY2(!mapped.failed(), qPrintable(mapped.detail));
        beside_ = path(QStringLiteral("beside"));
        QVERIFY(QDir().mkpath(beside_));
        // QFile::copy takes the permissions along, so the copy can be run. It refuses to
        // overwrite, which is why the 32-bit test further down uses a folder of its own.
        QVERIFY(QFile::copy(QStringLiteral(VELKAR_PROGRAM), beside_ + QStringLiteral("/velkar")));
        QVERIFY(QFile::copy(QStringLiteral(VELKAR_DOCK_HOST),
                            beside_ + QStringLiteral("/velkar-dock.exe")));
    }

    void cleanupTestCase() { prefix_.end(); }

    void eachSetUpIsReported_data() {
        QTest::addColumn<SetUp>("setUp");
        // Empty leaves the control's own class in place. Otherwise the row borrows the class of
        // another test control while the report still speaks of NETOLibCtl.NetoCtl.
        QTest::addColumn<QString>("penLinkClass"); // the ProgID whose class NETOLibCtl gets
        QTest::addColumn<QString>("switchName");   // a test controls' switch set to 1
        QTest::addColumn<bool>("keyStored");
        QTest::addColumn<int>("port");
        // Expected both as the exit code and as "kode" in the report. The rows hold 10 wherever
        // they expect a "feil" and 0 elsewhere; a warning alone, as in the first row, leaves it at
        // 0.
        QTest::addColumn<int>("code");
        QTest::addColumn<QList<Expected>>("expected");
        const QString prefix = prefix_.path();
        const QString ok = QStringLiteral("ok");
        const QString fault = QStringLiteral("feil");
        const QString created = QStringLiteral("laget og frigitt");

        // kNeto stands twice on purpose: both entries find the same line and test two parts of it,
        // since the file path between them is not spelled out here. The image is missing because
        // the data folder is made new and empty for the row.
        QTest::newRow("ready, the images missing")
            << SetUp::Ready << QString() << QString() << false << 3 << 0
            << QList<Expected>{
                   {QStringLiteral("Dokk"), ok, QStringLiteral("velkar-dock.exe (x64)"), {}},
                   {QStringLiteral("Wine"),
                    ok,
                    QStringLiteral(VELKAR_WINE64 ", prefikset %1 (win64)").arg(prefix),
                    {}},
                   {QStringLiteral("Dokkprogram"), ok, QStringLiteral("protokoll 2, x64"), {}},
                   {kNeto, ok, QStringLiteral("registrert i 64-biters register; fil Z:\\"), {}},
                   {kNeto, ok, QStringLiteral("(x64); krever ingen lisens; ") + created, {}},
                   {kLoader, ok, created, {}},
                   {QStringLiteral("Port i Wine"),
                    ok,
                    QStringLiteral("COM3 går til /dev/null"),
                    {}},
                   {QStringLiteral("Bilde XBQV0205.S32"), QStringLiteral("advarsel"),
                    QStringLiteral("mangler"),
                    QStringLiteral("Filen: XBQV0205.S32 eksisterer ikke!")}};
        // Only the pen link's class is swapped, so the loader must still be created. The row thus
        // also shows that one failing control does not stop the check of the other.
        QTest::newRow("licensed, no key")
            << SetUp::Ready << QStringLiteral("VelkarFake.Licensed") << QString() << false << 3
            << 10
            << QList<Expected>{
                   {kNeto, fault,
                    QStringLiteral("krever lisens: verken installert eller lagret; kunne ikke "
                                   "lages (80040112)"),
                    QStringLiteral("under [Dokk] som Lisens.NETOLibCtl.NetoCtl=<nøkkel>")},
                   {kLoader, ok, created, {}}};
        QTest::newRow("licensed, the key stored")
            << SetUp::Ready << QStringLiteral("VelkarFake.Licensed") << QString() << true << 3 << 0
            << QList<Expected>{{kNeto,
                                ok,
                                QStringLiteral("krever lisens: nøkkelen er lagret; ") + created,
                                {}}};
        // No key is stored here. The switch is set to 1 in the program's environment, and the
        // finding must name the machine as the source of the licence instead of the settings.
        QTest::newRow("licensed, the licence on the PC")
            << SetUp::Ready << QStringLiteral("VelkarFake.Licensed")
            << QStringLiteral("VELKAR_FAKE_MACHINE_LICENCE") << false << 3 << 0
            << QList<Expected>{{kNeto,
                                ok,
                                QStringLiteral("krever lisens: installert på maskinen; ") + created,
                                {}}};
        QTest::newRow("a runtime DLL missing")
            << SetUp::Ready << QStringLiteral("VelkarFake.Needy") << QString() << false << 3 << 10
            << QList<Expected>{
                   {kNeto, fault,
                    QStringLiteral("velkar-stub-a.dll mangler; kunne ikke lages (8007007E)"),
                    QStringLiteral("Legg velkar-stub-a.dll i Wine-prefikset %1").arg(prefix)},
                   {kLoader, ok, created, {}}};
        // The host is the same x64 file as in the ready row and gives the same answer, but here it
        // is found beside the program and not named by VELKAR_DOCK_HOST. That alone turns the
        // answer into a fault, and the lines for the controls must then be absent.
        QTest::newRow("a host of the wrong architecture")
            << SetUp::WrongHost << QString() << QString() << false << 3 << 10
            << QList<Expected>{{QStringLiteral("Dokkprogram"), fault,
                                QStringLiteral("svarte: protokoll 2, x64"),
                                QStringLiteral("Installer Velkar på nytt.")},
                               {kNeto, QStringLiteral("-"), {}, {}}};
        QTest::newRow("no prefix")
            << SetUp::NoPrefix << QString() << QString() << false << 3 << 10
            << QList<Expected>{{QStringLiteral("Wine"), fault, path(QStringLiteral("no-prefix")),
                                QStringLiteral("Wine-prefikset %1 finnes ikke")
                                    .arg(path(QStringLiteral("no-prefix")))},
                               {QStringLiteral("Dokkprogram"), QStringLiteral("-"), {}, {}}};
        // The fault concerns the port alone: the control is still expected to be created, although
        // the exit code becomes 10.
        QTest::newRow("a port led nowhere")
            << SetUp::Ready << QString() << QString() << false << 7 << 10
            << QList<Expected>{
                   {QStringLiteral("Port i Wine"), fault, QStringLiteral("COM7"),
                    QStringLiteral("Porten COM7 finnes ikke i Wine-prefikset %1").arg(prefix)},
                   {kNeto, ok, created, {}}};
        QTest::newRow("a device the user may not open")
            << SetUp::NoAccess << QString() << QString() << false << 4 << 10
            << QList<Expected>{{QStringLiteral("Port i Wine"), fault, QStringLiteral("COM4"),
                                QStringLiteral("Legg deg til i gruppen dialout")}};
    }

    void eachSetUpIsReported() {
        QFETCH(SetUp, setUp);
        QFETCH(QString, penLinkClass);
        QFETCH(QString, switchName);
        QFETCH(bool, keyStored);
        QFETCH(int, port);
        QFETCH(int, code);
        QFETCH(QList<Expected>, expected);
        if (setUp == SetUp::NoAccess) {
            // Asked before anything is changed, so a run without root skips this row and leaves
            // the registry and the prefix's ports as they were.
            if (::geteuid() != 0)
                QSKIP("needs root to make a device node and to run as another user");
            QVERIFY(makeDeviceWithoutAccess());
        }
        const QString penLinkOwn = QStringLiteral("NETOLibCtl.NetoCtl");
        // Read before the link is moved, as it is the value to put back. Being demanded in every
        // row, it also shows that the control is registered before the program is blamed for not
        // finding it.
        const QByteArray ownClass = classOf(penLinkOwn);
        QVERIFY(!ownClass.isEmpty());
        if (!penLinkClass.isEmpty())
            QVERIFY(pointPenLinkAt(classOf(penLinkClass)));
        // QVERIFY and QCOMPARE leave the function at the first failure, so the class is put back
        // by a guard and not by a last statement. Without it a failed row would hand its borrowed
        // class to the next one.
        const auto restore = qScopeGuard([&] { pointPenLinkAt(ownClass); });

        // Each row gets its own home named after its tag, for example "home-licensed, no key", so
        // a stored key or a log cannot pass from one row to another. The spaces do no harm: paths
        // go to the programs as separate arguments, without a shell.
        const QString home = path(QStringLiteral("home-") + QTest::currentDataTag());
        const QString data = home + QStringLiteral("/datamappe");
        QVERIFY(QDir().mkpath(data));
        QVERIFY(QDir().mkpath(home + QStringLiteral("/config/Velkar")));
        if (keyStored) {
            // This path has to agree with XDG_CONFIG_HOME in environmentFor(), which is
            // home/config. The file is closed at the end of the block, so its content is on disk
            // before the program starts.
            QFile settings(home + QStringLiteral("/config/Velkar/Velkar.ini"));
            QVERIFY(settings.open(QIODevice::WriteOnly));
            settings.write("[Dokk]\nLisens.NETOLibCtl.NetoCtl=" + kLicenceKey.toUtf8() + "\n");
        }
        QFile::remove(record_);

        QProcess check;
        check.setProcessEnvironment(environmentFor(home, setUp, switchName));
        if (setUp == SetUp::NoAccess) {
            // Must come after the folders are made and before the start, since root made them and
            // "nobody" has to write there. The capital X gives the right to enter folders without
            // making plain files executable.
            QVERIFY(QProcess::execute(QStringLiteral("chmod"),
                                      {QStringLiteral("-R"), QStringLiteral("a+rwX"), home}) == 0);
            // Runs in the child between fork and exec, so the test itself stays root. The group is
            // changed first, because after setuid the process may no longer change it. _exit
            // avoids running the parent's exit handlers in the child, and 99 is no row's expected
            // code, so a failed change fails the row.
            check.setChildProcessModifier([] {
                if (::setgid(65534) != 0 || ::setuid(65534) != 0)
                    ::_exit(99);
            });
        }
        const QString program = setUp == SetUp::Ready || setUp == SetUp::NoPrefix
                                    ? QStringLiteral(VELKAR_PROGRAM)
                                    : beside_ + QStringLiteral("/velkar");
        check.start(program,
                    {QStringLiteral("sjekk"), QStringLiteral("--json"), QStringLiteral("--port"),
                     QString::number(port), QStringLiteral("--mappe"), data});
        QVERIFY(check.waitForFinished(180000));
        const QByteArray output = check.readAllStandardOutput();
        const QByteArray errors = check.readAllStandardError();
        // Compared before the JSON is read, so a program that ended early shows by its code first
        // and not as a parse error.
        QCOMPARE(check.exitCode(), code);

        QJsonParseError parsed;
        const QJsonObject report = QJsonDocument::fromJson(output, &parsed).object();
        QVERIFY2(parsed.error == QJsonParseError::NoError, output.constData());
        QCOMPARE(report.value(QStringLiteral("kode")).toInt(), code);
        const QJsonArray lines = report.value(QStringLiteral("sjekker")).toArray();
        for (const Expected& want : expected) {
            // Takes the first line with the wanted name. Lines that the row does not name are not
            // judged, so a new check in the program need not change the rows.
            const auto line = std::find_if(lines.begin(), lines.end(), [&](const QJsonValue& v) {
                return v.toObject().value(QStringLiteral("navn")).toString() == want.name;
            });
            if (want.status == QStringLiteral("-")) {
                QVERIFY2(line == lines.end(), qPrintable(want.name));
                continue;
            }
            QVERIFY2(line != lines.end(), qPrintable(want.name + u'\n' + output));
            const QJsonObject got = line->toObject();
            const QString shown = QString::fromUtf8(QJsonDocument(got).toJson());
            QCOMPARE(got.value(QStringLiteral("status")).toString(), want.status);
            QVERIFY2(got.value(QStringLiteral("funnet")).toString().contains(want.found),
                     qPrintable(shown));
            QVERIFY2(got.value(QStringLiteral("tiltak")).toString().contains(want.remedy),
                     qPrintable(shown));
        }

        QCOMPARE(penCalls(), QList<QByteArray>{});
        QFile trace(home + QStringLiteral("/state/velkar/dock.log"));
        // A log that cannot be opened is read as empty, so the row does not demand that one was
        // written.
        const QByteArray traced = trace.open(QIODevice::ReadOnly) ? trace.readAll() : QByteArray();
        // The key is sought in all three places where the run leaves text, both as UTF-8 and in
        // the form that encode() gives, because the letters outside ASCII can make the two differ.
        for (const QByteArray& written : {output, errors, traced}) {
            QVERIFY(!written.contains(kLicenceKey.toUtf8()));
            QVERIFY(!written.contains(encode(kLicenceKey)));
        }
    }

    // The maker's controls are 32-bit, and so is the host that loads them: Wine runs it (its
    // hello says x86), or the remedy says that Wine must run 32-bit programs. A wine64 without
    // Wine's 32-bit part, as on the machines these tests run on, takes the second way.
    void aThirtyTwoBitHost() {
#ifndef VELKAR_DOCK_HOST_X86
        QSKIP("the i686 host is not built");
#else
        const QString folder = path(QStringLiteral("x86"));
        const QString home = path(QStringLiteral("home-x86"));
        const QString data = home + QStringLiteral("/datamappe");
        QVERIFY(QDir().mkpath(folder) && QDir().mkpath(data));
        QVERIFY(QFile::copy(QStringLiteral(VELKAR_PROGRAM), folder + QStringLiteral("/velkar")));
        QVERIFY(QFile::copy(QStringLiteral(VELKAR_DOCK_HOST_X86),
                            folder + QStringLiteral("/velkar-dock.exe")));
        QFile::remove(record_);
        QProcess check;
        // WrongHost is passed for its effect on the environment: it leaves VELKAR_DOCK_HOST out,
        // so the copied program takes the x86 host beside it. No row data is involved.
        check.setProcessEnvironment(environmentFor(home, SetUp::WrongHost, {}));
        check.start(folder + QStringLiteral("/velkar"),
                    {QStringLiteral("sjekk"), QStringLiteral("--json"), QStringLiteral("--port"),
                     QStringLiteral("3"), QStringLiteral("--mappe"), data});
        QVERIFY(check.waitForFinished(180000));
        const QByteArray output = check.readAllStandardOutput();
        // Stays empty if the output is not JSON or has no such line. The status is then an empty
        // string, which is not "ok", and the comparison with "feil" below fails with the mismatch
        // shown.
        QJsonObject host;
        for (const QJsonValue line :
             QJsonDocument::fromJson(output).object().value(QStringLiteral("sjekker")).toArray())
            if (line.toObject().value(QStringLiteral("navn")) == QStringLiteral("Dokkprogram"))
                host = line.toObject();
        const QString shown = QString::fromUtf8(output);
        // Both outcomes are accepted, as they depend on the machine's Wine, but each must carry
        // its own text. The exit code is not compared for the same reason.
        if (host.value(QStringLiteral("status")) == QStringLiteral("ok")) {
            QVERIFY2(host.value(QStringLiteral("funnet"))
                         .toString()
                         .endsWith(QStringLiteral("x86; Wine kjører 32-biters program")),
                     qPrintable(shown));
        } else {
            QCOMPARE(host.value(QStringLiteral("status")).toString(), QStringLiteral("feil"));
            QVERIFY2(host.value(QStringLiteral("tiltak"))
                         .toString()
                         .contains(QStringLiteral("installer Wines 32-biters del")),
                     qPrintable(shown));
        }
        QCOMPARE(penCalls(), QList<QByteArray>{});
#endif
    }
};

// The moc file is included below because the class with Q_OBJECT is declared in a .cpp file;
// without it the class's meta-object code would not be linked in.
VELKAR_TEST_MAIN(TestSelfCheckDock)
#include "test_self_check_dock.moc"
