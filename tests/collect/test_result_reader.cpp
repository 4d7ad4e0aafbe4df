// The result reader on the bytes of received files, with a view that is no window: what the list,
// the panel and OPL.log hold after one call, for the kinds of lines the pen sends. (What the window
// makes of the list and the panel is tested with the window's fetch.)
#include "collect/CollectionLog.h"
#include "collect/ResultLines.h"
#include "collect/ResultReader.h"
#include "common/FolderPath.h"
#include "tests/support/RecordingViews.h"
#include "tests/support/ServicesFixture.h"
#include "tests/support/TestFiles.h"
#include "tests/support/TestMain.h"

#include <QDir>
#include <QFile>

using namespace velkar;
using namespace velkar::test;

namespace {

const QByteArray kHeader = "25.10.2017 13:55:58  --------------------------";
const QByteArray kLeftOut = "3.95 25.10.2017 13:55:58 T121223233434"; // columns 27 to 38

QByteArray joinedWithCrLf(const QList<QByteArray>& lines) {
    QByteArray all;
    for (const QByteArray& line : lines)
        all += line + "\r\n";
    return all;
}

// The reader's services and a view of its own (no window), with a fresh data folder.
struct ReaderFixture {
    ReaderFixture() {
        QDir().mkpath(fixture.path(QStringLiteral("data")));
        fetch.DataMappe = fixture.path(QStringLiteral("data")) + u'/';
    }
    QString data(const QString& name) const { return fixture.path(QStringLiteral("data/") + name); }
    // Reads PLDATA.OPL (its name in any case) as the fetch has it read back.
    QString read() {
        return read(readFile(findFileCaseBlind(fetch.DataMappe, QStringLiteral("PLDATA.OPL"))));
    }
    QString read(const QByteArray& content) {
        return Visdata(fixture.services, view, fetch, content).results.penId;
    }
    ServicesFixture fixture;
    RecordingFetchView view;
    FetchState fetch;
};

} // namespace

class TestResultReader : public QObject {
    Q_OBJECT
private slots:
    void readsListsAndLogs_data() {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<QList<QByteArray>>("counted"); // listed and logged, in file order
        QTest::addColumn<QString>("id");
        QTest::addColumn<QString>("voltage");
        using L = QList<QByteArray>;
        const QByteArray idLine = "0001i LBB V02.37 25.10.2017 13:53:51";
        const QByteArray scan = "3.95 25.10.2017 10:55:51 K000000000001";
        QTest::newRow("empty file") << QByteArray() << L{} << ""
                                    << "0,00";
        QTest::newRow("ID line and scans, test label left out")
            << joinedWithCrLf({idLine, scan, kLeftOut, scan}) << L{idLine, scan, scan} << "0001"
            << "3,95";
        QTest::newRow("no ID line") << joinedWithCrLf({scan}) << L{scan} << ""
                                    << "3,95";
        QTest::newRow("two ID lines: the later one counts")
            << joinedWithCrLf({idLine, "0007i XBQ"}) << L{idLine, "0007i XBQ"} << "0007"
            << "7,00";
        QTest::newRow("upper-case I is no ID line")
            << joinedWithCrLf({"0005I LBB"}) << L{"0005I LBB"} << ""
            << "5,00";
        QTest::newRow("left-out ID line sets the ID only")
            << joinedWithCrLf({scan, "0042i                     121223233434"}) << L{scan} << "0042"
            << "3,95";
        QTest::newRow("37 characters are counted")
            << joinedWithCrLf({"2.50 25.10.2017 10:55:51 T12122323343"})
            << L{"2.50 25.10.2017 10:55:51 T12122323343"} << ""
            << "2,50";
        QTest::newRow("empty line listed, logged and counted")
            << joinedWithCrLf({scan, "", "AB12"}) << L{scan, "", "AB12"} << ""
            << "3,95";
        QTest::newRow("letters after 3.95 keep it")
            << joinedWithCrLf({"3.95 x", "AB12 y"}) << L{"3.95 x", "AB12 y"} << ""
            << "3,95";
        QTest::newRow("comma reads as point") << joinedWithCrLf({"3,95 x"}) << L{"3,95 x"} << ""
                                              << "3,95";
        QTest::newRow("ID line is read as a voltage")
            << joinedWithCrLf({"3.95 x", "0042i LBB"}) << L{"3.95 x", "0042i LBB"} << "0042"
            << "42,00";
        QTest::newRow("CR endings, lone LF kept, last line without end")
            << QByteArray("a\rb\nc\r\nlast") << L{"a", "b\nc", "last"} << ""
            << "0,00";
        QTest::newRow("pen's character set carried byte for byte")
            << QByteArray("1.20 \xd8st\x80\r\n") << L{"1.20 \xd8st\x80"} << ""
            << "1,20";
        QTest::newRow("last counted line of one character")
            << joinedWithCrLf({scan, "7"}) << L{scan, "7"} << ""
            << "7,00";
        QTest::newRow("last counted line of three characters, no line end")
            << QByteArray(scan + "\r\n7.5") << L{scan, "7.5"} << ""
            << "7,50";
        QTest::newRow("last counted line of two characters, CR end")
            << QByteArray(scan + "\r12\r") << L{scan, "12"} << ""
            << "12,00";
        // The reader takes large files a step at a time: the later ID line lies steps away.
        L many{idLine};
        QByteArray far = idLine + "\r\n";
        for (int i = 0; far.size() < 1500 * 1024; ++i) {
            const QByteArray line =
                "3.90 25.10.2017 10:55:51 K" + QByteArray::number(i).rightJustified(12, '0');
            many << line;
            far += line + "\r\n";
        }
        many << "0042i XBQ";
        far += "0042i XBQ\r\n";
        QTest::newRow("two ID lines more than one read step apart") << far << many << "0042"
                                                                    << "42,00";
    }
    void readsListsAndLogs() {
        QFETCH(QByteArray, file);
        QFETCH(QList<QByteArray>, counted);
        QFETCH(QString, id);
        QFETCH(QString, voltage);
        ReaderFixture reader;
        writeFile(reader.data(QStringLiteral("PLDATA.OPL")), file);
        // Leftovers of an earlier fetch that the reader must replace.
        reader.view.lines = {"old line"};
        reader.view.progress = 70;
        reader.view.penId = QStringLiteral("9999");

        const QString shownId = reader.read(file);

        QCOMPARE(reader.view.lines, counted);
        QCOMPARE(reader.view.penId, id);
        QCOMPARE(shownId, id);
        QCOMPARE(reader.view.voltage, voltage);
        QCOMPARE(reader.view.codes, counted.size());
        QCOMPARE(reader.view.progress, 0);
        QVERIFY(reader.view.resultsShown);
        QCOMPARE(readFile(reader.data(QStringLiteral("OPL.log"))),
                 "\r\n" + kHeader + "\r\n" + joinedWithCrLf(counted));
        QVERIFY(reader.fixture.dialogs.shown.isEmpty());
        // The reader neither renames nor deletes the received file.
        QCOMPARE(readFile(reader.data(QStringLiteral("PLDATA.OPL"))), file);
    }

private slots:

    void listShowsThePensCharacterSet() {
        ReaderFixture reader;
        writeFile(reader.data(QStringLiteral("PLDATA.OPL")), "1.20 \xd8st \x80 \xe6\r\n");
        reader.read();
        QCOMPARE(reader.view.rows(), QStringList{QString::fromUtf8("1.20 Øst € æ")});
    }

    void logOnlyGrows() {
        ReaderFixture reader;
        writeFile(reader.data(QStringLiteral("OPL.log")), "earlier entry\r\n");
        writeFile(reader.data(QStringLiteral("pldata.opl")), "0001i\r\n3.90\r\n");
        reader.read();
        reader.fixture.time.advance(3661);
        writeFile(reader.data(QStringLiteral("pldata.opl")), "3.80\r\n");
        reader.read();

        QCOMPARE(readFile(reader.data(QStringLiteral("OPL.log"))),
                 QByteArray("earlier entry\r\n"
                            "\r\n25.10.2017 13:55:58  --------------------------\r\n"
                            "0001i\r\n3.90\r\n"
                            "\r\n25.10.2017 14:56:59  --------------------------\r\n"
                            "3.80\r\n"));
        // Only the second call is on view; nothing of the first remains.
        QCOMPARE(reader.view.lines, QByteArrayList{"3.80"});
        QCOMPARE(reader.view.penId, QString());
        QCOMPARE(reader.view.voltage, QStringLiteral("3,80"));
        QCOMPARE(reader.view.codes, 1);
    }

    void logThatCannotBeAppendedIsReported() {
        ReaderFixture reader;
        QVERIFY(QDir().mkpath(reader.data(QStringLiteral("OPL.log"))));
        writeFile(reader.data(QStringLiteral("PLDATA.OPL")), "0003i\r\n3.70\r\n");

        reader.read();

        QCOMPARE(reader.fixture.dialogs.shown.size(), 1);
        QCOMPARE(reader.fixture.dialogs.shown[0].kind, QStringLiteral("error"));
        QVERIFY(reader.fixture.dialogs.shown[0].text.startsWith(
            QStringLiteral("Loggfilen ") + reader.data(QStringLiteral("OPL.log")) +
            QStringLiteral(" kunne ikke skrives:\r\n")));
        // The data are read and shown all the same.
        QCOMPARE(reader.view.lines, (QByteArrayList{"0003i", "3.70"}));
        QCOMPARE(reader.view.penId, QStringLiteral("0003"));
        QCOMPARE(reader.view.voltage, QStringLiteral("3,70"));
        QVERIFY(QFileInfo(reader.data(QStringLiteral("OPL.log"))).isDir());
    }
};

VELKAR_TEST_MAIN(TestResultReader)
#include "test_result_reader.moc"
