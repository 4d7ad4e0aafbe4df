// The pure logic of the fetch and the result reader: cutting the pen's file into lines, what a
// line is, the battery voltage it gives, the log header, the final name with a safe pen ID,
// and a rename that never replaces anything.
#include "collect/CollectionLog.h"
#include "collect/FinalName.h"
#include "collect/ResultLines.h"
#include "collect/ResultReader.h"
#include "tests/support/TestMain.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

using namespace velkar;

namespace {

// Feeds `bytes` to the splitter in pieces of `pieceSize` and gathers the lines it hands out.
// `pieceSize` must be at least 1, or the loop would not advance. Empty input skips the loop and
// reaches only `finish()`.
QList<QByteArray> splitAll(const QByteArray& bytes, qsizetype pieceSize) {
    QList<QByteArray> lines;
    // Each line comes as a view, so its bytes are copied; the list must not depend on memory that
    // the splitter or the piece owns.
    LineSplitter splitter([&](QByteArrayView line) { lines.append(line.toByteArray()); });
    // Seven bytes in pieces of 2 are fed as 2, 2, 2 and 1; the `min` keeps the last slice within
    // the data.
    for (qsizetype at = 0; at < bytes.size(); at += pieceSize)
        splitter.feed(QByteArrayView(bytes).sliced(at, std::min(pieceSize, bytes.size() - at)));
    // Only this call tells the splitter that no more bytes follow. In "a\r\nlast" nothing else
    // marks the end of "last".
    splitter.finish();
    return lines;
}

// Replaces whatever content the file had. The file is closed when the function returns, so the
// content can then be read or renamed by the caller.
void writeFile(const QString& path, const QByteArray& content) {
    QFile file(path);
    QVERIFY2(file.open(QIODevice::WriteOnly), qPrintable(path));
    file.write(content);
}

// A file that can't be opened gives a marker text instead of an empty array, so that a failed
// comparison tells a lost file from an empty one.
QByteArray readFile(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

// A line with `code` placed from column 27 on.
QByteArray lineWithCode(const QByteArray& start, const QByteArray& code) {
    // 26 columns of padded start put the code at offset 26, and a 12-character code then ends at
    // column 38. `leftJustified` does not cut a longer start, so `start` must stay within 26
    // characters.
    QByteArray line = start.leftJustified(26, ' ');
    return line + code;
}

} // namespace

// Qt Test runs each slot that has a `_data` partner once per row of that partner. The names and
// types in `QFETCH` must match the columns added there.
class TestCollectLogic : public QObject {
    Q_OBJECT
private slots:
    // The rows fix one rule: CR ends a line, an LF directly after it belongs to that end, and an
    // LF anywhere else is content.
    void splitsLines_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QList<QByteArray>>("lines");
        using L = QList<QByteArray>;
        QTest::newRow("empty file") << QByteArray() << L{};
        QTest::newRow("CR LF ends") << QByteArray("a\r\nbb\r\n") << L{"a", "bb"};
        QTest::newRow("CR alone ends") << QByteArray("a\rbb\r") << L{"a", "bb"};
        QTest::newRow("lone LF belongs to the line") << QByteArray("a\nb\r\n") << L{"a\nb"};
        // The first LF completes the CR LF pair. The second has no CR directly before it, so it
        // opens the next line as "\nb".
        QTest::newRow("LF after CR LF starts the next line")
            << QByteArray("a\r\n\nb\r\n") << L{"a", "\nb"};
        // The ends are CR LF, then CR alone, then CR LF, which gives three empty lines before "x".
        QTest::newRow("empty lines") << QByteArray("\r\n\r\r\nx\r\n") << L{"", "", "", "x"};
        QTest::newRow("last line without end") << QByteArray("a\r\nlast") << L{"a", "last"};
        // The lengths are given because the data holds a NUL, where a plain C string would stop.
        // Bytes above 0x7f must come through unchanged too.
        QTest::newRow("bytes kept as they are")
            << QByteArray("\xd8l\x80\x00z\r\n", 6) << L{QByteArray("\xd8l\x80\x00z", 5)};
    }
    void splitsLines() {
        QFETCH(QByteArray, bytes);
        QFETCH(QList<QByteArray>, lines);
        // Whole, and a byte at a time: a CR LF pair split between two reads is one line end.
        QCOMPARE(splitAll(bytes, std::max<qsizetype>(1, bytes.size())), lines);
        // CR and LF now always arrive in separate calls, so the splitter has to remember a CR from
        // one `feed` to the next.
        QCOMPARE(splitAll(bytes, 1), lines);
        // In pieces of 2, "a\r\nbb\r\n" arrives as "a\r", "\nb", "b\r", "\n": the LF to be dropped
        // stands first in a piece, with content of the next line behind it.
        QCOMPARE(splitAll(bytes, 2), lines);
    }

    // An ID line has a lower-case i as its fifth character; a left-out line has the full code from
    // column 27. The two flags are independent of each other.
    void classifiesLines_data() {
        QTest::addColumn<QByteArray>("line");
        QTest::addColumn<bool>("idLine");
        QTest::addColumn<bool>("leftOut");
        QTest::newRow("ID line") << QByteArray("0001i LBB V02.37") << true << false;
        QTest::newRow("upper-case I is no ID line") << QByteArray("0001I LBB") << false << false;
        QTest::newRow("i in another column") << QByteArray("001i LBB") << false << false;
        QTest::newRow("exactly five characters") << QByteArray("0001i") << true << false;
        QTest::newRow("empty line") << QByteArray() << false << false;
        QTest::newRow("left-out line")
            << lineWithCode("3.95 25.10.17 13:55:58 T", "121223233434") << false << true;
        // The start is padded to 26 columns, so the i stays in column 5 and the code in column 27,
        // and both flags must be set.
        QTest::newRow("left-out line that is an ID line")
            << lineWithCode("0042i", "121223233434") << true << true;
        // Only the twelve characters from column 27 decide; whatever follows them is ignored.
        QTest::newRow("left-out code then more")
            << lineWithCode("3.95", "121223233434xyz") << false << true;
        // 26 columns and 11 characters of the code: one short of the 38 that a left-out line
        // needs.
        QTest::newRow("37 characters") << lineWithCode("3.95", "12122323343") << false << false;
        QTest::newRow("last character differs")
            << lineWithCode("3.95", "121223233435") << false << false;
        QTest::newRow("first character differs")
            << lineWithCode("3.95", "021223233434") << false << false;
        // Padding to 27 moves the code to column 28. The code counts at its fixed place only and
        // is not searched for in the line.
        QTest::newRow("code one column late")
            << QByteArray("3.95").leftJustified(27, ' ') + "121223233434" << false << false;
    }
    void classifiesLines() {
        QFETCH(QByteArray, line);
        QFETCH(bool, idLine);
        QFETCH(bool, leftOut);
        const LineClass kind = classifyLine(line);
        QCOMPARE(kind.idLine, idLine);
        QCOMPARE(kind.leftOut, leftOut);
    }

    // The number is read from the first four characters alone. Blanks around it, one sign in front
    // and one separator, point or comma, are accepted.
    void readsVoltage_data() {
        QTest::addColumn<QByteArray>("line");
        QTest::addColumn<bool>("isNumber");
        QTest::addColumn<float>("voltage");
        QTest::newRow("point") << QByteArray("3.95 25.10.17") << true << 3.95f;
        QTest::newRow("comma") << QByteArray("3,95 25.10.17") << true << 3.95f;
        QTest::newRow("letters") << QByteArray("AB12 25.10.17") << false << 0.0f;
        // An ID line gives a number as well: "0042" is read as 42 and the i lies outside the four
        // characters. The reading alone can't tell a voltage from a pen ID.
        QTest::newRow("ID line") << QByteArray("0042i LBB") << true << 42.0f;
        QTest::newRow("blanks around") << QByteArray(" 4. x") << true << 4.0f;
        QTest::newRow("sign") << QByteArray("-1.5") << true << -1.5f;
        QTest::newRow("plus sign") << QByteArray("+2,5") << true << 2.5f;
        QTest::newRow("separator first") << QByteArray(".5  x") << true << 0.5f;
        QTest::newRow("short line") << QByteArray("7") << true << 7.0f;
        QTest::newRow("empty line") << QByteArray() << false << 0.0f;
        // The first four characters are blank, so the 3.95 behind them is not reached.
        QTest::newRow("blanks only") << QByteArray("    3.95") << false << 0.0f;
        QTest::newRow("two separators") << QByteArray("1.2.") << false << 0.0f;
        QTest::newRow("point and comma") << QByteArray("1,2.") << false << 0.0f;
        QTest::newRow("sign only") << QByteArray("-   ") << false << 0.0f;
        QTest::newRow("separator only") << QByteArray(" . ") << false << 0.0f;
        QTest::newRow("blank inside") << QByteArray("3 95") << false << 0.0f;
        QTest::newRow("sign after digits") << QByteArray("39-5") << false << 0.0f;
        // Digits with an exponent or a base prefix are refused, so "1E2" must not turn into 100.
        QTest::newRow("exponent") << QByteArray("1E2") << false << 0.0f;
        QTest::newRow("hexadecimal") << QByteArray("&H1F") << false << 0.0f;
        QTest::newRow("tab") << QByteArray("\t3.9") << false << 0.0f;
    }
    void readsVoltage() {
        QFETCH(QByteArray, line);
        QFETCH(bool, isNumber);
        QFETCH(float, voltage);
        const std::optional<float> read = batteryVoltage(line);
        QCOMPARE(read.has_value(), isNumber);
        // Where no number is expected, the 0.0 in the row is a filler and is not compared. The
        // check above ends the test on a mismatch, so the value is read only when there is one.
        if (isNumber)
            QCOMPARE(*read, voltage);
    }

    void writesVoltage_data() {
        QTest::addColumn<float>("voltage");
        QTest::addColumn<QString>("norwegian");
        QTest::addColumn<QString>("c");
        QTest::newRow("zero") << 0.0f << "0,00"
                              << "0.00";
        QTest::newRow("3.95") << 3.95f << "3,95"
                              << "3.95";
        QTest::newRow("rounded") << 4.126f << "4,13"
                                 << "4.13";
        QTest::newRow("below one") << 0.5f << "0,50"
                                   << "0.50";
        // Four digits before the separator show that no thousands separator is put in, whatever
        // the locale would use.
        QTest::newRow("no grouping") << 9999.0f << "9999,00"
                                     << "9999.00";
        QTest::newRow("negative") << -1.5f << "-1,50"
                                  << "-1.50";
    }
    void writesVoltage() {
        QFETCH(float, voltage);
        QFETCH(QString, norwegian);
        QFETCH(QString, c);
        QCOMPARE(voltageText(voltage), norwegian); // the tests run under Norwegian settings
        QCOMPARE(voltageText(voltage, QLocale(QLocale::NorwegianBokmal, QLocale::Norway)),
                 norwegian);
        // The same value with a point shows that the separator follows the locale passed in and is
        // not fixed to a comma.
        QCOMPARE(voltageText(voltage, QLocale::c()), c);
    }

    // Day, month and time parts are padded to two digits. The second date has day 2 and month 1,
    // so swapping them would show, and midnight is written as 00.
    void writesLogHeader() {
        QCOMPARE(logHeader(QDateTime(QDate(2017, 10, 25), QTime(14, 3, 9))),
                 QByteArray("25.10.2017 14:03:09  --------------------------"));
        QCOMPARE(logHeader(QDateTime(QDate(2024, 1, 2), QTime(0, 0, 0))),
                 QByteArray("02.01.2024 00:00:00  --------------------------"));
    }

    void buildsFinalName_data() {
        QTest::addColumn<QDateTime>("time");
        QTest::addColumn<QString>("idCell");
        QTest::addColumn<QString>("name");
        const QDateTime example(QDate(2017, 10, 25), QTime(13, 55, 58));
        QTest::newRow("with ID") << example << "0001"
                                 << "LPO 25.10.2017 13.55.58 0001";
        QTest::newRow("empty ID") << example << ""
                                  << "LPO 25.10.2017 13.55.58";
        // An ID of blanks alone counts as no ID, and the blank that would separate it from the
        // time is dropped too.
        QTest::newRow("blank ID") << example << "    "
                                  << "LPO 25.10.2017 13.55.58";
        // Tabs count as an ID, and each of the four becomes an underscore.
        QTest::newRow("tabs are no blanks: the ID in its safe form")
            << example << "\t\t\t\t"
            << "LPO 25.10.2017 13.55.58 ____";
        // Two blanks stand before 42: the separator and the ID's own first one. The blank at the
        // end stays as well.
        QTest::newRow("ID kept untrimmed") << example << " 42 "
                                           << "LPO 25.10.2017 13.55.58  42 ";
        QTest::newRow("leading zeros, 24-hour clock")
            << QDateTime(QDate(2009, 3, 7), QTime(21, 4, 5)) << "9999"
            << "LPO 07.03.2009 21.04.05 9999";
        QTest::newRow("midnight") << QDateTime(QDate(2020, 12, 31), QTime(0, 0, 0)) << "0002"
                                  << "LPO 31.12.2020 00.00.00 0002";
        QTest::newRow("unsafe ID in its safe form") << example << "../x"
                                                    << "LPO 25.10.2017 13.55.58 ___x";
    }
    void buildsFinalName() {
        QFETCH(QDateTime, time);
        QFETCH(QString, idCell);
        QFETCH(QString, name);
        QCOMPARE(finalDataFileName(time, idCell), name);
    }

    // Each refused character is replaced by one underscore, so the safe form keeps the length of
    // the ID.
    void makesPenIdSafe_data() {
        QTest::addColumn<QString>("id");
        QTest::addColumn<QString>("safe");
        QTest::newRow("digits") << "0001"
                                << "0001";
        QTest::newRow("letters and blanks kept") << "A b "
                                                 << "A b ";
        QTest::newRow("Norwegian letters kept")
            << QString::fromUtf8("ÆØÅé") << QString::fromUtf8("ÆØÅé");
        QTest::newRow("slash") << "a/b/"
                               << "a_b_";
        QTest::newRow("dot dot") << ".."
                                 << "__";
        QTest::newRow("leading dot") << ".abc"
                                     << "_abc";
        QTest::newRow("backslash") << "a\\b"
                                   << "a_b";
        QTest::newRow("control characters") << QString::fromLatin1("\t\r\n\x01") << "____";
        // The text is joined from single characters because a literal would end at the NUL. 0x9d
        // stands for the control characters above DEL, which are replaced as well.
        QTest::newRow("NUL and DEL") << QString(QChar(0)) + QChar(0x7f) + QChar(0x9d) << "___";
        QTest::newRow("refused by file shares") << ":*?\"<>|"
                                                << "_______";
    }
    void makesPenIdSafe() {
        QFETCH(QString, id);
        QFETCH(QString, safe);
        QCOMPARE(safePenIdForFileName(id), safe);
        // Whatever the ID, the final name is one plain name inside the data folder.
        const QString name = finalDataFileName(QDateTime(QDate(2017, 1, 1), QTime(1, 2, 3)), id);
        QVERIFY(!name.contains(u'/'));
        QVERIFY(!name.startsWith(u'.'));
        const QString folder = QDir(QDir::tempPath()).filePath(QStringLiteral("data"));
        // Compares paths as text, so the folder need not exist. An ID that led out of the folder
        // would give another parent path here.
        QCOMPARE(QFileInfo(QDir(folder).filePath(name)).absolutePath(),
                 QFileInfo(folder).absoluteFilePath());
    }

    // Names present in the folder beforehand ("name/" is a folder, "name@" a dangling link).
    void renamesWithoutReplacing_data() {
        // A taken name gets " (2)", then " (3)" and so on, until one is free; anything that holds
        // the name counts as taken, not only files.
        QTest::addColumn<QStringList>("present");
        QTest::addColumn<QString>("expected");
        const QString n = QStringLiteral("LPO 25.10.2017 13.55.58 0001");
        QTest::newRow("name free") << QStringList{} << n;
        QTest::newRow("file of the name") << QStringList{n} << n + " (2)";
        QTest::newRow("name and (2) taken") << QStringList{n, n + " (2)"} << n + " (3)";
        QTest::newRow("folder of the name") << QStringList{n + "/"} << n + " (2)";
        // `QFile::exists` follows links and answers false for a dangling one, so that check alone
        // would take this name for free.
        QTest::newRow("dangling link of the name") << QStringList{n + "@"} << n + " (2)";
        // The plain name is tried first, so a taken " (2)" has no effect while the plain name is
        // free.
        QTest::newRow("only (2) taken") << QStringList{n + " (2)"} << n;
    }
    void renamesWithoutReplacing() {
        QFETCH(QStringList, present);
        QFETCH(QString, expected);
        QTemporaryDir dir;
        // Must be the same text as `n` in the data function, since the entries and the expected
        // names there are built from it.
        const QString n = QStringLiteral("LPO 25.10.2017 13.55.58 0001");
        for (const QString& entry : present) {
            if (entry.endsWith(u'/'))
                QVERIFY(QDir(dir.path()).mkdir(entry.chopped(1)));
            else if (entry.endsWith(u'@'))
                QVERIFY(QFile::link(dir.filePath(QStringLiteral("nowhere")),
                                    dir.filePath(entry.chopped(1))));
            else
                writeFile(dir.filePath(entry), "earlier data");
        }
        const QString source = dir.filePath(QStringLiteral("PLDATA.OPL"));
        writeFile(source, "new data");

        // The folder is passed with a slash at its end here and without one in
        // `renameFailureIsReported`; both forms must be accepted.
        const RenameOutcome outcome = renameWithoutReplacing(source, dir.path() + u'/', n);
        QVERIFY(outcome.renamed);
        QCOMPARE(outcome.finalName, expected);
        // The flag must be set exactly when a number was added to the name.
        QCOMPARE(outcome.tookOtherName, expected != n);
        QVERIFY(!QFile::exists(source));
        QCOMPARE(readFile(dir.filePath(expected)), QByteArray("new data"));
        // Files that held a name beforehand must keep their content. Folders and links are
        // skipped, as they have no content of their own to compare.
        for (const QString& entry : present) {
            if (!entry.endsWith(u'/') && !entry.endsWith(u'@'))
                QCOMPARE(readFile(dir.filePath(entry)), QByteArray("earlier data"));
        }
    }

    // The source is never created, so the rename has to fail, give an error text and leave nothing
    // under the target name.
    void renameFailureIsReported() {
        QTemporaryDir dir;
        const RenameOutcome outcome = renameWithoutReplacing(
            dir.filePath(QStringLiteral("PLDATA.OPL")), dir.path(), QStringLiteral("LPO x"));
        QVERIFY(!outcome.renamed);
        QVERIFY(!outcome.error.isEmpty());
        QVERIFY(!QFile::exists(dir.filePath(QStringLiteral("LPO x"))));
    }
};

// The moc file is included after this line because the `Q_OBJECT` class is defined in a source
// file, not in a header; without it the class's meta-object code would not be linked in.
VELKAR_TEST_MAIN(TestCollectLogic)
#include "test_collect_logic.moc"
