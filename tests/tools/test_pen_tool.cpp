#include "devices/PenLink.h"
#include "devices/virtual/PenStore.h"
#include "devices/virtual/SRecord.h"
#include "tests/support/TestMain.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

using namespace velkar;

namespace {

struct Run {
    int exitCode = -1;
    QString out;
    QString err;
};

// Runs the built velkar-pen with its state in `folder`.
Run runTool(const QString& folder, const QStringList& args) {
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("VELKAR_VIRTUAL_PEN_DIR", folder);
    process.setProcessEnvironment(environment);
    process.start(QStringLiteral(VELKAR_PEN_TOOL), args);
    if (!process.waitForFinished(30000))
        return {};
    return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
            QString::fromLocal8Bit(process.readAllStandardOutput()),
            QString::fromLocal8Bit(process.readAllStandardError())};
}

PenState savedState(const QString& folder) {
    return PenStore(folder).load(QDateTime::currentDateTime());
}

// One field of the state as text, for tables of cases.
QString field(const PenState& pen, const QString& name) {
    if (name == "type")
        return pen.type;
    if (name == "version")
        return pen.version;
    if (name == "id")
        return pen.id;
    if (name == "port")
        return QString::number(pen.port);
    if (name == "battery")
        return pen.battery;
    if (name == "records")
        return QString::number(pen.records.size());
    if (name == "faults")
        return pen.faults.namesOn().join(u',');
    return QStringLiteral("unknown field ") + name;
}

} // namespace

class TestPenTool : public QObject {
    Q_OBJECT
private slots:
    void init() { QVERIFY(temp_.isValid()); }
    void cleanup() { QDir(folder()).removeRecursively(); }

    void helpExplainsTheCommands() {
        const Run run = runTool(folder(), {"--help"});
        QCOMPARE(run.exitCode, 0);
        QVERIFY(run.out.contains("Bruk: velkar-pen"));
        QVERIFY(run.out.contains("images MAPPE"));
    }

    void firstShowCreatesTheSamplePen() {
        const Run run = runTool(folder(), {"show"});
        QCOMPARE(run.exitCode, 0);
        QVERIFY(run.out.contains("LBB V02.37"));
        QVERIFY(run.out.contains("Skanninger:      30"));
        QCOMPARE(savedState(folder()).records.size(), 30);
    }

    void usageErrors_data() {
        QTest::addColumn<QStringList>("args");
        QTest::newRow("no command") << QStringList{};
        QTest::newRow("unknown command") << QStringList{"fly"};
        QTest::newRow("show with argument") << QStringList{"show", "x"};
        QTest::newRow("scan nothing") << QStringList{"scan"};
        QTest::newRow("scan zero") << QStringList{"scan", "0"};
        QTest::newRow("scan text") << QStringList{"scan", "many"};
        QTest::newRow("ID of five digits") << QStringList{"set", "id", "12345"};
        QTest::newRow("ID with letters") << QStringList{"set", "id", "12a4"};
        QTest::newRow("unknown type") << QStringList{"set", "type", "ABC"};
        QTest::newRow("type in small letters") << QStringList{"set", "type", "lbb"};
        QTest::newRow("port 0") << QStringList{"set", "port", "0"};
        QTest::newRow("battery text") << QStringList{"set", "battery", "full"};
        QTest::newRow("battery too high") << QStringList{"set", "battery", "12"};
        QTest::newRow("set without value") << QStringList{"set", "id"};
        QTest::newRow("stall 101") << QStringList{"fault", "stall", "101"};
        QTest::newRow("receive error 1") << QStringList{"fault", "receive-error", "1"};
        QTest::newRow("unknown fault") << QStringList{"fault", "thunder", "on"};
        QTest::newRow("fault without value") << QStringList{"fault", "burst"};
        QTest::newRow("empty with argument") << QStringList{"empty", "now"};
        QTest::newRow("dir without folder") << QStringList{"--dir"};
        QTest::newRow("images without folder") << QStringList{"images"};
    }
    void usageErrors() {
        QFETCH(QStringList, args);
        const Run run = runTool(folder(), args);
        QCOMPARE(run.exitCode, 2);
        QVERIFY(!run.err.isEmpty());
        QVERIFY(!QFile::exists(folder() + "/pen.json")); // a usage error touches nothing
    }

    void changes_data() {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("value");
        QTest::newRow("type") << QStringList{"set", "type", "XAQ"} << "type"
                              << "XAQ";
        QTest::newRow("version") << QStringList{"set", "version", "V03.01"} << "version"
                                 << "V03.01";
        QTest::newRow("ID") << QStringList{"set", "id", "0042"} << "id"
                            << "0042";
        QTest::newRow("port") << QStringList{"set", "port", "3"} << "port"
                              << "3";
        QTest::newRow("battery") << QStringList{"set", "battery", "3.8"} << "battery"
                                 << "3.80";
        QTest::newRow("scan") << QStringList{"scan", "5"} << "records"
                              << "35";
        QTest::newRow("empty") << QStringList{"empty"} << "records"
                               << "0";
        QTest::newRow("burst") << QStringList{"fault", "burst", "on"} << "faults"
                               << "burst";
        QTest::newRow("stall") << QStringList{"fault", "stall", "40"} << "faults"
                               << "stall 40";
        QTest::newRow("receive error") << QStringList{"fault", "receive-error", "-7"} << "faults"
                                       << "receive-error -7";
        QTest::newRow("other folder")
            << QStringList{"--dir", "<other>", "set", "id", "0007"} << "id"
            << "0007";
    }
    void changes() {
        QFETCH(QStringList, args);
        QFETCH(QString, field);
        QFETCH(QString, value);
        QString stateFolder = folder();
        if (args.contains("<other>")) {
            stateFolder = temp_.filePath("other");
            args.replace(args.indexOf("<other>"), stateFolder);
        }
        const Run run = runTool(folder(), args);
        QCOMPARE(run.exitCode, 0);
        QVERIFY2(run.err.isEmpty(), qPrintable(run.err));
        QCOMPARE(::field(savedState(stateFolder), field), value);
    }

    void scansLookLikeTheOthers() {
        QCOMPARE(runTool(folder(), {"empty"}).exitCode, 0);
        QCOMPARE(runTool(folder(), {"set", "battery", "3.71"}).exitCode, 0);
        QCOMPARE(runTool(folder(), {"scan", "3"}).exitCode, 0);
        const PenState pen = savedState(folder());
        QCOMPARE(pen.records.size(), 3);
        for (const QString& line : pen.records) {
            QCOMPARE(line.size(), 38);
            QVERIFY(line.startsWith("3.71 "));
            QVERIFY(line.mid(26, 12) != PenLink::kTestLabelCode);
        }
    }

    void faultsGoOffAgain() {
        QCOMPARE(runTool(folder(), {"fault", "no-complete", "on"}).exitCode, 0);
        QCOMPARE(runTool(folder(), {"fault", "silent-loader", "on"}).exitCode, 0);
        QCOMPARE(runTool(folder(), {"fault", "stall", "10"}).exitCode, 0);
        QCOMPARE(savedState(folder()).faults.namesOn().size(), 3);
        QCOMPARE(runTool(folder(), {"fault", "no-complete", "off"}).exitCode, 0);
        QCOMPARE(runTool(folder(), {"fault", "stall", "off"}).exitCode, 0);
        QCOMPARE(savedState(folder()).faults.namesOn(), QStringList{"silent-loader"});
        QCOMPARE(runTool(folder(), {"fault", "clear"}).exitCode, 0);
        QCOMPARE(savedState(folder()).faults, PenFaults());
    }

    // Each fault of the table: named in the help, switched on by its name, stored and read back
    // under its key, shown by that name, and switched off again.
    void everyFaultOfTheTableGoesOnAndOff() {
        const QString help = runTool(folder(), {"--help"}).out;
        for (const PenFaultInfo& fault : kPenFaults) {
            const QString name = QString::fromLatin1(fault.name);
            QVERIFY2(help.contains("fault " + name + ' '), qPrintable(name));
            const bool flag = fault.kind == PenFaultInfo::Flag;
            const QString on = flag ? QStringLiteral("on") : QString::number(fault.max);
            QCOMPARE(runTool(folder(), {"fault", name, on}).exitCode, 0);
            QCOMPARE(savedState(folder()).faults.namesOn(),
                     QStringList{flag ? name : name + ' ' + on});
            QCOMPARE(runTool(folder(), {"fault", name, "off"}).exitCode, 0);
            QCOMPARE(savedState(folder()).faults, PenFaults());
        }
    }

    void resetBringsBackTheSamplePen() {
        QCOMPARE(runTool(folder(), {"set", "id", "0042"}).exitCode, 0);
        QCOMPARE(runTool(folder(), {"fault", "burst", "on"}).exitCode, 0);
        QCOMPARE(runTool(folder(), {"empty"}).exitCode, 0);
        QCOMPARE(runTool(folder(), {"reset"}).exitCode, 0);
        const PenState pen = savedState(folder());
        QCOMPARE(pen.id, QString("0001"));
        QCOMPARE(pen.records.size(), 30);
        QCOMPARE(pen.faults, PenFaults());
    }

    void imagesAreWritten() {
        const QString images = temp_.filePath("images/new");
        QCOMPARE(runTool(folder(), {"images", images}).exitCode, 0);
        for (const QString& name : kSampleImageNames) {
            const ImageCheck check = checkImageFile(images + u'/' + name);
            QVERIFY2(check.ok, qPrintable(name + ": " + check.error));
        }
    }

    void failures_data() {
        QTest::addColumn<QStringList>("args");
        QTest::newRow("change in a file") << QStringList{"--dir", "<file>", "set", "id", "0042"};
        QTest::newRow("show in a file") << QStringList{"--dir", "<file>", "show"};
        QTest::newRow("images below a file") << QStringList{"images", "<file>/images"};
        QTest::newRow("images into a file") << QStringList{"images", "<file>"};
    }
    void failures() {
        QFETCH(QStringList, args);
        const QString file = temp_.filePath("a-file");
        QFile plain(file);
        QVERIFY(plain.open(QIODevice::WriteOnly));
        plain.write("not a folder");
        plain.close();
        args.replaceInStrings("<file>", file);
        const Run run = runTool(folder(), args);
        QCOMPARE(run.exitCode, 1);
        QVERIFY(!run.err.isEmpty());
        QVERIFY(QFileInfo(file).isFile());
    }

    void damagedStateIsReplaced() {
        QDir().mkpath(folder());
        QFile state(folder() + "/pen.json");
        QVERIFY(state.open(QIODevice::WriteOnly));
        state.write("{ broken");
        state.close();
        const Run run = runTool(folder(), {"show"});
        QCOMPARE(run.exitCode, 0);
        QVERIFY(run.err.contains("skadet"));
        QVERIFY(run.err.contains("ny penn"));
        QCOMPARE(savedState(folder()).records.size(), 30);
        QVERIFY(QFile::exists(folder() + "/pen.json.skadet"));
    }

private:
    QString folder() const { return temp_.filePath("pen"); }
    QTemporaryDir temp_;
};

VELKAR_TEST_MAIN(TestPenTool)
#include "test_pen_tool.moc"
