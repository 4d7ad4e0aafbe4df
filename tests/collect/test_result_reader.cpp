// The result reader on a real window and real files: what the list, the panel and OPL.log hold
// after one call, for the kinds of lines the pen sends.
#include "collect/ResultReader.h"
#include "tests/support/TestFiles.h"
#include "tests/support/TestMain.h"
#include "tests/support/WindowFixture.h"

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

// A window whose data folder is a fresh folder of the fixture.
struct ReaderFixture {
    ReaderFixture() {
        QDir().mkpath(fixture.path(QStringLiteral("data")));
        fixture.load();
        fetch.DataMappe = fixture.path(QStringLiteral("data")) + u'/';
    }
    frmDataInn& window() { return *fixture.window; }
    QString data(const QString& name) const { return fixture.path(QStringLiteral("data/") + name); }
    QList<QByteArray> listed() {
        QList<QByteArray> lines;
        for (int row = 0; row < window().List1Items->count(); ++row)
            lines.append(window().List1Items->bytes(row));
        return lines;
    }
    WindowFixture fixture;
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
    // The same table on the bytes the fetch hands over after reading the file back.
    void readsListsAndLogs() { readsListsAndLogsVia(false); }
    void readsListsAndLogsFromBytes_data() { readsListsAndLogs_data(); }
    void readsListsAndLogsFromBytes() { readsListsAndLogsVia(true); }

private:
    void readsListsAndLogsVia(bool bytes) {
        QFETCH(QByteArray, file);
        QFETCH(QList<QByteArray>, counted);
        QFETCH(QString, id);
        QFETCH(QString, voltage);
        ReaderFixture reader;
        frmDataInn& window = reader.window();
        writeFile(reader.data(QStringLiteral("PLDATA.OPL")), file);
        // Leftovers of an earlier fetch that the reader must replace.
        window.List1Items->append("old line");
        window.Bar1->setValue(70);
        window.Frame1->setVisible(false);
        window.Label5[3]->setText(QStringLiteral("9999"));

        if (bytes)
            Visdata(window.services(), window, reader.fetch, file);
        else
            Visdata(window.services(), window, reader.fetch);

        QCOMPARE(reader.listed(), counted);
        QCOMPARE(window.Label5[3]->text(), id);
        QCOMPARE(window.Label5[5]->text(), voltage);
        QCOMPARE(window.Label5[6]->text(), QString::number(counted.size()));
        QCOMPARE(window.Bar1->value(), 0);
        QVERIFY(window.Frame1->isVisible());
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
        Visdata(reader.window().services(), reader.window(), reader.fetch);
        QCOMPARE(reader.window().List1Items->text(0), QString::fromUtf8("1.20 Øst € æ"));
    }

    void logOnlyGrows() {
        ReaderFixture reader;
        frmDataInn& window = reader.window();
        writeFile(reader.data(QStringLiteral("OPL.log")), "earlier entry\r\n");
        writeFile(reader.data(QStringLiteral("pldata.opl")), "0001i\r\n3.90\r\n");
        Visdata(window.services(), window, reader.fetch);
        reader.fixture.time.advance(3661);
        writeFile(reader.data(QStringLiteral("pldata.opl")), "3.80\r\n");
        Visdata(window.services(), window, reader.fetch);

        QCOMPARE(readFile(reader.data(QStringLiteral("OPL.log"))),
                 QByteArray("earlier entry\r\n"
                            "\r\n25.10.2017 13:55:58  --------------------------\r\n"
                            "0001i\r\n3.90\r\n"
                            "\r\n25.10.2017 14:56:59  --------------------------\r\n"
                            "3.80\r\n"));
        // Only the second call is on view; nothing of the first remains.
        QCOMPARE(reader.listed(), QList<QByteArray>{"3.80"});
        QCOMPARE(window.Label5[3]->text(), QString());
        QCOMPARE(window.Label5[5]->text(), QStringLiteral("3,80"));
        QCOMPARE(window.Label5[6]->text(), QStringLiteral("1"));
    }

    void logThatCannotBeAppendedIsReported() {
        ReaderFixture reader;
        frmDataInn& window = reader.window();
        QVERIFY(QDir().mkpath(reader.data(QStringLiteral("OPL.log"))));
        writeFile(reader.data(QStringLiteral("PLDATA.OPL")), "0003i\r\n3.70\r\n");

        Visdata(window.services(), window, reader.fetch);

        QCOMPARE(reader.fixture.dialogs.shown.size(), 1);
        QCOMPARE(reader.fixture.dialogs.shown[0].kind, QStringLiteral("error"));
        QVERIFY(reader.fixture.dialogs.shown[0].text.startsWith(
            QStringLiteral("Loggfilen ") + reader.data(QStringLiteral("OPL.log")) +
            QStringLiteral(" kunne ikke skrives:\r\n")));
        // The data are read and shown all the same.
        QCOMPARE(reader.listed(), (QList<QByteArray>{"0003i", "3.70"}));
        QCOMPARE(window.Label5[3]->text(), QStringLiteral("0003"));
        QCOMPARE(window.Label5[5]->text(), QStringLiteral("3,70"));
        QVERIFY(QFileInfo(reader.data(QStringLiteral("OPL.log"))).isDir());
    }

    void dataFileThatCannotBeReadIsReported() {
        ReaderFixture reader;
        frmDataInn& window = reader.window();
        window.Label5[3]->setText(QStringLiteral("0001")); // from an earlier fetch
        writeFile(reader.data(QStringLiteral("OPL.log")), "earlier entry\r\n");

        Visdata(window.services(), window, reader.fetch); // no PLDATA.OPL in the folder

        QCOMPARE(reader.fixture.dialogs.shown.size(), 1);
        QCOMPARE(reader.fixture.dialogs.shown[0].kind, QStringLiteral("error"));
        QVERIFY(reader.fixture.dialogs.shown[0].text.startsWith(
            QStringLiteral("Filen ") + reader.data(QStringLiteral("PLDATA.OPL")) +
            QStringLiteral(" kunne ikke leses:\r\n")));
        // No entry for data that were never read, and no earlier ID left for the file's name.
        QCOMPARE(readFile(reader.data(QStringLiteral("OPL.log"))), QByteArray("earlier entry\r\n"));
        QCOMPARE(window.Label5[3]->text(), QString());
        QCOMPARE(window.Label5[6]->text(), QStringLiteral("0"));
        QVERIFY(window.Frame1->isVisible());
    }
};

VELKAR_TEST_MAIN(TestResultReader)
#include "test_result_reader.moc"
