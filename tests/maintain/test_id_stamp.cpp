// The pen ID prompt and the stamped copy of a program image.
#include "devices/SRecord.h"
#include "maintain/IdStamp.h"
#include "tests/support/TestMain.h"
#include "tests/support/WindowFixture.h"

#include <QDir>
#include <QFile>

#include <utility>

using namespace velkar;
using namespace velkar::test;

namespace {

QByteArray readFile(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}

void writeFile(const QString& path, const QByteArray& content) {
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(content);
}

// The image with every CR LF line end replaced by `lineEnd`.
QByteArray withLineEnds(QByteArray image, const QByteArray& lineEnd) {
    return image.replace("\r\n", lineEnd);
}

// The stamped copy by its plain rule: the image's lines (each ended by CR LF, a lone CR or a lone
// LF; text after the last line end is a line too), the first line holding the placeholder
// stamped, every line ended by CR LF.
QByteArray stampedByRule(const QByteArray& image, const QString& penId) {
    QList<QByteArray> lines;
    QByteArray line;
    for (qsizetype i = 0; i < image.size(); ++i) {
        if (image[i] != '\r' && image[i] != '\n') {
            line += image[i];
            continue;
        }
        lines.append(std::exchange(line, {}));
        if (image[i] == '\r' && i + 1 < image.size() && image[i + 1] == '\n')
            ++i;
    }
    if (!line.isEmpty())
        lines.append(line);
    QByteArray copy;
    bool stamped = false;
    for (const QByteArray& each : lines) {
        const bool takesId = !stamped && each.contains(kIdPlaceholderHex);
        copy += (takesId ? stampRecord(each, penIdHex(penId)) : each) + "\r\n";
        stamped = stamped || takesId;
    }
    return copy;
}

} // namespace

class TestIdStamp : public QObject {
    Q_OBJECT
private slots:
    void answerGivesPenId_data() {
        QTest::addColumn<QString>("answer");
        QTest::addColumn<QString>("id");
        QTest::newRow("Avbryt or emptied") << ""
                                           << "";
        QTest::newRow("blanks only") << "   "
                                     << "0001";
        QTest::newRow("zero") << "0"
                              << "0001";
        QTest::newRow("negative") << "-5"
                                  << "0001";
        QTest::newRow("letters") << "abc"
                                 << "0001";
        QTest::newRow("42") << "42"
                            << "0042";
        QTest::newRow("blanks around") << "  42  "
                                       << "0042";
        QTest::newRow("digits then letters") << "12abc"
                                             << "0012";
        QTest::newRow("half rounds up") << "12.5"
                                        << "0013";
        QTest::newRow("1.5 rounds up") << "1.5"
                                       << "0002";
        QTest::newRow("1.4") << "1.4"
                             << "0001";
        QTest::newRow("just below 1") << "0.9"
                                      << "0001";
        QTest::newRow("9998.6") << "9998.6"
                                << "9999";
        QTest::newRow("9999.4") << "9999.4"
                                << "9999";
        QTest::newRow("9999") << "9999"
                              << "9999";
        QTest::newRow("10000") << "10000"
                               << "9999";
        QTest::newRow("exponent") << "1E3"
                                  << "1000";
        QTest::newRow("hexadecimal") << "&H10"
                                     << "0016";
    }
    void answerGivesPenId() {
        QFETCH(QString, answer);
        QFETCH(QString, id);
        QCOMPARE(penIdFromAnswer(answer), id);
    }

    void promptAsksWithTitleAndDefault() {
        WindowFixture fixture;
        frmDataInn& window = fixture.load();
        fixture.dialogs.inputAnswers.enqueue(QStringLiteral("12.5"));
        fixture.dialogs.inputAnswers.enqueue(QString());
        QCOMPARE(OppgiId(window), QStringLiteral("0013"));
        QCOMPARE(OppgiId(window), QString()); // Avbryt
        QCOMPARE(fixture.dialogs.shown.size(), 2);
        const ScriptedDialogs::Shown& shown = fixture.dialogs.shown.first();
        QCOMPARE(shown.kind, QStringLiteral("input"));
        QCOMPARE(shown.text, QStringLiteral("Oppgi et ID nummer for pennen (1 til 9999)"));
        QCOMPARE(shown.title, QStringLiteral("Initiering av Penn"));
        QCOMPARE(shown.defaultText, QStringLiteral("0001"));
    }

    void idInHexadecimal() {
        QCOMPARE(penIdHex(QStringLiteral("0001")), QByteArray("30303031"));
        QCOMPARE(penIdHex(QStringLiteral("0042")), QByteArray("30303432"));
    }

    void recordIsStamped_data() {
        QTest::addColumn<QByteArray>("record");
        QTest::addColumn<QString>("id");
        QTest::addColumn<QByteArray>("stamped");
        QTest::newRow("ID 0042") << QByteArray("S10700003939393914") << "0042"
                                 << QByteArray("S10700003030343232");
        QTest::newRow("ID 8999, checksum below 16")
            << QByteArray("S107000B3939393909") << "8999" << QByteArray("S107000B383939390A");
        QTest::newRow("checksum 0 keeps two digits")
            << QByteArray("S10700323939393900") << "0042" << QByteArray("S10700323030343200");
        QTest::newRow("lower-case hex is read")
            << QByteArray("S107000b3939393909") << "8999" << QByteArray("S107000b383939390A");
        QTest::newRow("marker off the byte pairs")
            << QByteArray("S1080000039393939F00") << "0042" << QByteArray("S1080000030303432F7C");
        QTest::newRow("only the first marker of the line")
            << QByteArray("S10B0000393939393939393900") << "0001"
            << QByteArray("S10B000030303031393939394F");
    }
    void recordIsStamped() {
        QFETCH(QByteArray, record);
        QFETCH(QString, id);
        QFETCH(QByteArray, stamped);
        QCOMPARE(stampRecord(record, penIdHex(id)), stamped);
    }

    void onlyTheFirstMarkerLineChanges() {
        const QByteArray image = "S0030000FC\r\n"
                                 "S10700003939393914\n"
                                 "S107000B3939393909\r"
                                 "S9030000FC";
        QCOMPARE(stampImage(image, QStringLiteral("0042")), QByteArray("S0030000FC\r\n"
                                                                       "S10700003030343232\r\n"
                                                                       "S107000B3939393909\r\n"
                                                                       "S9030000FC\r\n"));
    }

    void imageWithoutMarkerIsCopied_data() {
        QTest::addColumn<QByteArray>("lineEnd");
        QTest::newRow("CR LF") << QByteArray("\r\n");
        QTest::newRow("LF") << QByteArray("\n");
        QTest::newRow("CR") << QByteArray("\r");
    }
    void imageWithoutMarkerIsCopied() {
        QFETCH(QByteArray, lineEnd);
        const QByteArray image = sampleImage(QStringLiteral("LBBV0237.S32"));
        QCOMPARE(stampImage(withLineEnds(image, lineEnd), QStringLiteral("0042")), image);
    }

    // Whatever line ends the image has, the copy is the same valid image with the ID in it.
    void stampedCopyIsAValidImage_data() { imageWithoutMarkerIsCopied_data(); }
    void stampedCopyIsAValidImage() {
        QFETCH(QByteArray, lineEnd);
        const QByteArray image = sampleImage(QStringLiteral("KVTIDR.S32"));
        const QByteArray copy = stampImage(withLineEnds(image, lineEnd), QStringLiteral("8999"));
        QCOMPARE(copy, stampImage(image, QStringLiteral("8999")));
        QCOMPARE(copy.count("\r\n"), image.count("\r\n"));
        QCOMPARE(copy.size(), image.size());
        const ImageCheck check = checkImageText(copy);
        QVERIFY2(check.ok, qPrintable(check.error));
        QCOMPARE(check.penId, std::optional<QString>(QStringLiteral("8999")));
    }

    void lastLineWithoutEndAndEmptyLinesAreKept() {
        QCOMPARE(stampImage("A\n\nB", QStringLiteral("0001")), QByteArray("A\r\n\r\nB\r\n"));
        QCOMPARE(stampImage(QByteArray(), QStringLiteral("0042")), QByteArray()); // empty image
        QCOMPARE(stampImage("A\r\r\nB\r\n", QStringLiteral("0001")), QByteArray("A\r\n\r\nB\r\n"));
        QCOMPARE(stampImage("", QStringLiteral("0001")), QByteArray());
    }

    // The image is gone through in steps of 16 bytes: line ends and placeholders on every offset
    // around the steps, and every kind of line end, give the copy the plain rule gives.
    void copyFollowsTheRuleAtEveryOffset() {
        const QByteArray placeholder(kIdPlaceholderHex);
        for (int offset = 0; offset <= 40; ++offset) {
            const QByteArray filler(offset, 'A');
            for (const QByteArray lineEnd : {"\r\n", "\r", "\n"}) {
                const QByteArray images[] = {
                    filler + lineEnd + "S1" + placeholder + "14\r\nS9\r\n",
                    "S1" + filler + placeholder + "14\r\nB" + lineEnd,
                    "S1" + filler + placeholder + "14" + lineEnd + "S1" + placeholder + "00",
                    filler + lineEnd,
                    // Half a placeholder first: only a whole one takes the ID.
                    "S1" + filler + placeholder.left(4) + "00" + lineEnd + "S1" + placeholder +
                        "14\r\n",
                };
                for (const QByteArray& image : images)
                    QCOMPARE(stampImage(image, QStringLiteral("0042")),
                             stampedByRule(image, QStringLiteral("0042")));
            }
        }
    }

    void copyReplacesEveryCaseVariant() {
        WindowFixture fixture;
        frmDataInn& window = fixture.load();
        const QString folder = window.ProgMappe;
        writeFile(folder + "kvtidr.s32", sampleImage(QStringLiteral("KVTIDR.S32")));
        writeFile(folder + "TEMP.S32", "old");
        writeFile(folder + "temp.s32", "older");

        const StampResult result =
            SettPennId(window, QStringLiteral("KVTIDR.S32"), QStringLiteral("0042"));
        QVERIFY2(result.ok(), qPrintable(result.error));
        QCOMPARE(result.copyPath, folder + "Temp.s32");
        QCOMPARE(readFile(result.copyPath),
                 stampImage(sampleImage(QStringLiteral("KVTIDR.S32")), QStringLiteral("0042")));
        const QStringList copies = QDir(folder)
                                       .entryList(QDir::Files)
                                       .filter(QStringLiteral("temp.s32"), Qt::CaseInsensitive);
        QCOMPARE(copies, QStringList{QStringLiteral("Temp.s32")});
    }

    void failuresNameTheFileAndWriteNothing() {
        WindowFixture fixture;
        frmDataInn& window = fixture.load();
        const QString folder = window.ProgMappe;

        // The image cannot be read: it is missing.
        StampResult result =
            SettPennId(window, QStringLiteral("KVTIDR.S32"), QStringLiteral("0042"));
        QVERIFY(!result.ok());
        QCOMPARE(result.error, QStringLiteral("Greide ikke lese filen: %1KVTIDR.S32").arg(folder));

        // The copy cannot be written: a folder stands where it belongs.
        writeFile(folder + "KVTIDR.S32", sampleImage(QStringLiteral("KVTIDR.S32")));
        QVERIFY(QDir(folder).mkdir(QStringLiteral("Temp.s32")));
        result = SettPennId(window, QStringLiteral("KVTIDR.S32"), QStringLiteral("0042"));
        QVERIFY(!result.ok());
        QCOMPARE(result.error, QStringLiteral("Greide ikke skrive filen: %1Temp.s32").arg(folder));
        QCOMPARE(QDir(folder).entryList(QDir::Files), QStringList{QStringLiteral("KVTIDR.S32")});
    }
};

VELKAR_TEST_MAIN(TestIdStamp)
#include "test_id_stamp.moc"
