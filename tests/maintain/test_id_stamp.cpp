// The pen ID prompt and the stamped copy of a program image.
#include "common/FolderPath.h"
#include "devices/virtual/SRecord.h"
#include "maintain/IdPrompt.h"
#include "maintain/IdStamp.h"
#include "tests/maintain/StampReference.h"
#include "tests/support/ServicesFixture.h"
#include "tests/support/TestMain.h"

#include <QDir>
#include <QFile>

#ifdef Q_OS_UNIX
#include <sys/stat.h>
#endif

using namespace velkar;
using namespace velkar::test;

namespace QTest {
// Lets QCOMPARE print both sides when two optional copies differ. QTest releases the returned text
// with delete[], so the missing case goes through qstrdup, which allocates to match; a bare
// literal must not be returned here. The text also keeps "no copy" apart from a copy that is
// empty.
template <> char* toString(const std::optional<QByteArray>& copy) {
    return copy ? toString(*copy) : qstrdup("<no copy>");
}
} // namespace QTest

namespace {

// A file that cannot be opened gives a marker text instead of empty bytes, so a comparison with
// the expected content fails visibly and does not pass for an empty file.
QByteArray readFile(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}

// QVERIFY returns from this helper only: a failed open marks the test as failed, but the calling
// test runs on. The file is closed when the function returns, so the content is on disk for the
// next step.
void writeFile(const QString& path, const QByteArray& content) {
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(content);
}

// The image with every CR LF line end replaced by `lineEnd`.
QByteArray withLineEnds(QByteArray image, const QByteArray& lineEnd) {
    // The image is taken by value because replace changes it in place; the caller's bytes stay as
    // they were.
    return image.replace("\r\n", lineEnd);
}

// An image of the given lines, each ended by CR LF.
QByteArray imageOf(const QList<QByteArray>& lines) {
    QByteArray image;
    for (const QByteArray& line : lines)
        image += line + "\r\n";
    return image;
}

// A data record: S1, S2 or S3 by `type`.
QByteArray data(quint32 address, const QByteArray& bytes, int type = 1) {
    // The address has to fit the type: two bytes for S1, three for S2 and four for S3. Tests that
    // go beyond 0xFFFF therefore pass type 2 or 3.
    return srecordLine(type, address, bytes);
}

// An S1 record at 0x1000 with the bytes `before`, then "999" and a checksum byte of 0x39: the
// placeholder's characters run into the checksum.
QByteArray recordWithPlaceholderIntoChecksum() {
    // The checksum is the complement of the low byte of the sum, so raising the first data byte by
    // one lowers it by one, and 256 values reach each checksum once. Here count 07, address 10 00
    // and three 39s sum to 194; with a first byte of 4 the sum is 198 and the checksum 57, which
    // is 0x39. The search therefore always ends inside the loop.
    for (int first = 0; first < 256; ++first) {
        const QByteArray line = data(0x1000, QByteArray(1, char(first)) + "999");
        if (line.endsWith("39"))
            return line;
    }
    return {};
}

#ifdef Q_OS_UNIX
// The mask 07777 drops the file type bits that stat puts in the same field, leaving what can be
// compared with a mode. A path that cannot be read gives 0, which equals none of the modes
// expected below.
mode_t modeOf(const QString& path) {
    struct stat info {};
    return ::stat(QFile::encodeName(path).constData(), &info) == 0 ? info.st_mode & 07777 : 0;
}
#endif

} // namespace

// The slots follow the ID on its way: from the typed answer to four digits, to their hex text,
// into one record, into a whole image and last into the copy on disk. QTest runs a slot once for
// each row of the slot with the same name and the ending _data. A failed check returns from the
// slot, so later checks may rely on earlier ones.
class TestIdStamp : public QObject {
    Q_OBJECT
private slots:
    // An empty answer gives an empty ID. Any other answer is read as a number, rounded, held
    // within 1 to 9999 and padded with zeros to four digits, the width of the placeholder it will
    // replace.
    void answerGivesPenId_data() {
        QTest::addColumn<QString>("answer");
        QTest::addColumn<QString>("id");
        QTest::newRow("Avbryt or emptied") << ""
                                           << "";
        // Blanks are not the same as an empty answer: they read as 0 and are raised to the lowest
        // ID.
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
        // The number ends at the first character that cannot belong to it; the rest is ignored
        // rather than refused.
        QTest::newRow("digits then letters") << "12abc"
                                             << "0012";
        // 12.5 tells the rounding rules apart: rounding half to even would give 12, while 1.5
        // gives 2 under both rules.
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
        // The upper limit holds after rounding as well: a fifth digit would not fit in the four
        // bytes of the placeholder.
        QTest::newRow("10000") << "10000"
                               << "9999";
        QTest::newRow("exponent") << "1E3"
                                  << "1000";
        // &H is the Basic prefix for hexadecimal, so 10 is read as 16.
        QTest::newRow("hexadecimal") << "&H10"
                                     << "0016";
    }
    void answerGivesPenId() {
        QFETCH(QString, answer);
        QFETCH(QString, id);
        QCOMPARE(penIdFromAnswer(answer), id);
    }

    void promptAsksWithTitleAndDefault() {
        ServicesFixture fixture;
        // The scripted answers are used up in the order they are queued, one for each prompt; the
        // empty one stands for a cancelled dialog.
        fixture.dialogs.inputAnswers.enqueue(QStringLiteral("12.5"));
        fixture.dialogs.inputAnswers.enqueue(QString());
        QCOMPARE(OppgiId(fixture.services), QStringLiteral("0013"));
        QCOMPARE(OppgiId(fixture.services), QString()); // Avbryt
        // Two calls show two dialogs: an answer such as 12.5 is corrected silently, without asking
        // again.
        QCOMPARE(fixture.dialogs.shown.size(), 2);
        const ScriptedDialogs::Shown& shown = fixture.dialogs.shown.first();
        QCOMPARE(shown.kind, QStringLiteral("input"));
        QCOMPARE(shown.text, QStringLiteral("Oppgi et ID nummer for pennen (1 til 9999)"));
        QCOMPARE(shown.title, QStringLiteral("Initiering av Penn"));
        QCOMPARE(shown.defaultText, QStringLiteral("0001"));
    }

    // The hex text holds the character codes of the digits, not the number: 0042 becomes 30 30 34
    // 32, just as the placeholder 9999 stands in a record as 39 39 39 39.
    void idInHexadecimal() {
        QCOMPARE(penIdHex(QStringLiteral("0001")), QByteArray("30303031"));
        QCOMPARE(penIdHex(QStringLiteral("0042")), QByteArray("30303432"));
    }

    void recordIsStamped_data() {
        QTest::addColumn<QByteArray>("record");
        QTest::addColumn<QString>("id");
        QTest::addColumn<QByteArray>("stamped");
        // Worked through: count 07, address 0000 and data 30 30 34 32 sum to 0xCD, whose
        // complement is the new checksum 32.
        QTest::newRow("ID 0042") << QByteArray("S10700003939393914") << "0042"
                                 << QByteArray("S10700003030343232");
        // The sum is 0xF5, so the checksum is 0A; dropping its leading zero would leave the record
        // with an odd number of digits.
        QTest::newRow("ID 8999, checksum below 16")
            << QByteArray("S107000B3939393909") << "8999" << QByteArray("S107000B383939390A");
        // The new bytes sum to 0xFF, which gives 00. The old checksum plays no part: adjusting the
        // old 00 by the change in the data would give 1E, so the expected value holds only if the
        // checksum is summed anew.
        QTest::newRow("checksum 0 keeps two digits")
            << QByteArray("S10700323939393900") << "0042" << QByteArray("S10700323030343200");
        // Only the digits of the ID and the checksum are rewritten, in upper case; the lower-case
        // b in the address stays as it was.
        QTest::newRow("lower-case hex is read")
            << QByteArray("S107000b3939393909") << "8999" << QByteArray("S107000b383939390A");
        QTest::newRow("only the first placeholder of the record")
            << QByteArray("S10B0000393939393939393900") << "0001"
            << QByteArray("S10B000030303031393939394F");
        QTest::newRow("S3 record")
            << data(0x20000, "ID=9999", 3) << "0042" << data(0x20000, "ID=0042", 3);
        // Not on a byte boundary of the data: the bytes 03 93 93 93 9F are program code.
        QTest::newRow("between two bytes is left")
            << QByteArray("S1080000039393939F9C") << "0042" << QByteArray("S1080000039393939F9C");
        // In hex the first five bytes read 1393939395, with 39393939 starting at the second digit.
        // The search has to pass over that match and go on to the real one. The literal is in two
        // parts because the digits 9999 would otherwise be taken into the escape \x95.
        QTest::newRow("an odd one, then one on a byte boundary") << data(0, "\x13\x93\x93\x93\x95"
                                                                            "9999")
                                                                 << "0042"
                                                                 << data(0, "\x13\x93\x93\x93\x95"
                                                                            "0042");
        // Such a record comes back exactly as given, its checksum included.
        QTest::newRow("no data record is stamped")
            << QByteArray("S0070000393939399C") << "0042" << QByteArray("S0070000393939399C");
    }
    void recordIsStamped() {
        QFETCH(QByteArray, record);
        QFETCH(QString, id);
        QFETCH(QByteArray, stamped);
        // stampRecord wants the ID as the hex text from penIdHex, while stampImage further down
        // takes the four digits themselves.
        QCOMPARE(stampRecord(record, penIdHex(id)), stamped);
    }

    // The placeholder takes the ID only where it is the bytes "9999" in the pen's memory: on a
    // byte boundary in the data of a well-formed S1, S2 or S3 record, or split across two
    // records of which the second one's data follows the first one's in memory.
    void placeOfTheStamp_data() {
        QTest::addColumn<QList<QByteArray>>("image");
        QTest::addColumn<QList<QByteArray>>("copy"); // empty: no place for the ID
        // The header carries the placeholder as well, so a search that does not look at the record
        // type would stamp the wrong line.
        const QByteArray header = srecordLine(0, 0, "VELKAR 9999");
        const QByteArray end = srecordLine(9, 0, {});
        QTest::newRow("in the header: the data record takes it")
            << QList<QByteArray>{header, data(0x2000, "ID=9999"), end}
            << QList<QByteArray>{header, data(0x2000, "ID=0042"), end};
        const QByteArray code = data(0x1000, "\x13\x93\x93\x93\x95\x00");
        QTest::newRow("between two bytes of an earlier record")
            << QList<QByteArray>{code, data(0x1006, "ID=9999")}
            << QList<QByteArray>{code, data(0x1006, "ID=0042")};
        QTest::newRow("in an address")
            << QList<QByteArray>{data(0x39393939, "AB", 3)} << QList<QByteArray>{};
        // Count 39, address 3939, then the data byte 39.
        QTest::newRow("in the count and the address")
            << QList<QByteArray>{data(0x3939, "9" + QByteArray(53, 'A'))} << QList<QByteArray>{};
        QTest::newRow("running into the checksum")
            << QList<QByteArray>{recordWithPlaceholderIntoChecksum()} << QList<QByteArray>{};
        // An end record has an address but no data, so a match in it can never be the placeholder.
        QTest::newRow("in an end record")
            << QList<QByteArray>{srecordLine(7, 0x39393939, {})} << QList<QByteArray>{};
        QTest::newRow("odd length")
            << QList<QByteArray>{"S107000039393939140"} << QList<QByteArray>{};
        QTest::newRow("not hexadecimal")
            << QList<QByteArray>{"S1070000393939391G"} << QList<QByteArray>{};
        // The count says 8 but seven pairs follow it; the line is treated as no data record at
        // all, although the placeholder is plain to see.
        QTest::newRow("count does not match")
            << QList<QByteArray>{"S10800003939393914"} << QList<QByteArray>{};
        QTest::newRow("no placeholder")
            << QList<QByteArray>{header, data(0, "ID=1234"), end} << QList<QByteArray>{};
        // The first record fills 0x1000 to 0x1002 and the second starts at 0x1003, so the bytes
        // adjoin in memory. The ID is divided as the placeholder was, 0 and 042, and both records
        // need new checksums.
        QTest::newRow("split 1 + 3")
            << QList<QByteArray>{header, data(0x1000, "AB9"), data(0x1003, "999CD"), end}
            << QList<QByteArray>{header, data(0x1000, "AB0"), data(0x1003, "042CD"), end};
        QTest::newRow("split 2 + 2")
            << QList<QByteArray>{data(0x1000, "AB99"), data(0x1004, "99CD")}
            << QList<QByteArray>{data(0x1000, "AB00"), data(0x1004, "42CD")};
        QTest::newRow("split 3 + 1, S2 records")
            << QList<QByteArray>{data(0x31000, "999", 2), data(0x31003, "9", 2)}
            << QList<QByteArray>{data(0x31000, "004", 2), data(0x31003, "2", 2)};
        // 0xFFFE plus two data bytes is 0x10000, so the next address must be worked out in more
        // than 16 bits; wrapped round to 0 it would not match the S3 record.
        QTest::newRow("split from an S1 into an S3 record")
            << QList<QByteArray>{data(0xFFFE, "99"), data(0x10000, "99", 3)}
            << QList<QByteArray>{data(0xFFFE, "00"), data(0x10000, "42", 3)};
        // Six nines in a row offer places at 0x1001, 0x1002 and 0x1003. The one starting earliest
        // wins, so the longest part at the end of the first record has to be tried first.
        QTest::newRow("split that fits twice: the earlier one")
            << QList<QByteArray>{data(0x1000, "A999"), data(0x1004, "999B")}
            << QList<QByteArray>{data(0x1000, "A004"), data(0x1004, "299B")};
        // The first record's data ends before 0x1004, but the next starts at 0x1010: neighbours in
        // the file are not neighbours in memory.
        QTest::newRow("split across a gap in memory")
            << QList<QByteArray>{data(0x1000, "AB99"), data(0x1010, "99CD")} << QList<QByteArray>{};
        QTest::newRow("split, second record before the first")
            << QList<QByteArray>{data(0x1004, "AB99"), data(0x1000, "99CD")} << QList<QByteArray>{};
        // Only the line directly after is considered, even though the addresses of the two data
        // records adjoin.
        QTest::newRow("split with a line between")
            << QList<QByteArray>{data(0x1000, "AB99"), srecordLine(5, 1, {}), data(0x1004, "99CD")}
            << QList<QByteArray>{};
        QTest::newRow("split into a header")
            << QList<QByteArray>{data(0x1000, "AB99"), srecordLine(0, 0x1004, "99CD")}
            << QList<QByteArray>{};
        // The extra digit makes the second line's length odd. Neither half may then be changed,
        // since a half-stamped ID would be left in the image.
        QTest::newRow("split into a malformed record")
            << QList<QByteArray>{data(0x1000, "AB99"), data(0x1004, "99CD") + "0"}
            << QList<QByteArray>{};
        QTest::newRow("whole one before a split one")
            << QList<QByteArray>{data(0x1000, "9999AB99"), data(0x1008, "99")}
            << QList<QByteArray>{data(0x1000, "0042AB99"), data(0x1008, "99")};
        // The order in the file decides, not whether the placeholder is whole: the split one ends
        // before 0x1008, so the later 9999 stays.
        QTest::newRow("split one before a later whole one")
            << QList<QByteArray>{data(0x1000, "AB99"), data(0x1004, "99CD"), data(0x1008, "9999")}
            << QList<QByteArray>{data(0x1000, "AB00"), data(0x1004, "42CD"), data(0x1008, "9999")};
    }
    void placeOfTheStamp() {
        QFETCH(QList<QByteArray>, image);
        QFETCH(QList<QByteArray>, copy);
        // An empty list in the copy column means that no copy is made at all, which is a different
        // result from an empty copy.
        const std::optional<QByteArray> expected =
            copy.isEmpty() ? std::nullopt : std::optional(imageOf(copy));
        // The program and the plain rule are both held to the written-out copy. This also tests
        // stampedByRule itself, which copyFollowsTheRuleAtEveryOffset relies on as its only
        // yardstick.
        QCOMPARE(stampImage(imageOf(image), QStringLiteral("0042")), expected);
        QCOMPARE(stampedByRule(imageOf(image), QStringLiteral("0042")), expected);
    }

    void onlyTheFirstMarkerLineChanges() {
        // The four lines end in CR LF, a lone LF, a lone CR and nothing; the copy ends them all in
        // CR LF. The second marker line keeps its 9999.
        const QByteArray image = "S0030000FC\r\n"
                                 "S10700003939393914\n"
                                 "S107000B3939393909\r"
                                 "S9030000FC";
        QCOMPARE(stampImage(image, QStringLiteral("0042")), QByteArray("S0030000FC\r\n"
                                                                       "S10700003030343232\r\n"
                                                                       "S107000B3939393909\r\n"
                                                                       "S9030000FC\r\n"));
    }

    // Rows shared by the two tests below. QTest does not run a slot whose name ends in _data as a
    // test, so this one is only reached through their own data slots.
    void lineEnds_data() {
        QTest::addColumn<QByteArray>("lineEnd");
        QTest::newRow("CR LF") << QByteArray("\r\n");
        QTest::newRow("LF") << QByteArray("\n");
        QTest::newRow("CR") << QByteArray("\r");
    }

    void imageWithoutPlaceGivesNoCopy_data() { lineEnds_data(); }
    void imageWithoutPlaceGivesNoCopy() {
        QFETCH(QByteArray, lineEnd);
        const QByteArray image = sampleImage(QStringLiteral("LBBV0237.S32"));
        QCOMPARE(stampImage(withLineEnds(image, lineEnd), QStringLiteral("0042")), std::nullopt);
    }

    // Whatever line ends the image has, the copy is the same valid image with the ID in it.
    void stampedCopyIsAValidImage_data() { lineEnds_data(); }
    void stampedCopyIsAValidImage() {
        QFETCH(QByteArray, lineEnd);
        const QByteArray image = sampleImage(QStringLiteral("KVTIDR.S32"));
        const std::optional<QByteArray> copy =
            stampImage(withLineEnds(image, lineEnd), QStringLiteral("8999"));
        // Must come before the uses of copy-> below, which need a value to be there.
        QVERIFY(copy);
        // The expected copy is made from the same image with its CR LF ends, so this shows that
        // the kind of line end leaves no trace in the result.
        QCOMPARE(copy, stampImage(image, QStringLiteral("8999")));
        // Same number of lines and same size: the ID takes as many digits as the placeholder and
        // the checksum keeps its two, so nothing may be lost or added.
        QCOMPARE(copy->count("\r\n"), image.count("\r\n"));
        QCOMPARE(copy->size(), image.size());
        // The copy is decoded again apart from the stamping code, which catches a wrong checksum
        // and reads the ID back from the data.
        const ImageCheck check = checkImageText(*copy);
        QVERIFY2(check.ok, qPrintable(check.error));
        QCOMPARE(check.penId, std::optional<QString>(QStringLiteral("8999")));
    }

    void lastLineWithoutEndAndEmptyLinesAreKept() {
        const QByteArray record = "S10700003939393914";
        const QByteArray stamped = "S10700003030303137";
        QCOMPARE(stampImage("A\n\n" + record, QStringLiteral("0001")),
                 "A\r\n\r\n" + stamped + "\r\n");
        // CR CR LF is two line ends, a lone CR and then a CR LF, so an empty line stands between
        // the record and B.
        QCOMPARE(stampImage(record + "\r\r\nB", QStringLiteral("0001")), stamped + "\r\n\r\nB\r\n");
        QCOMPARE(stampImage(QByteArray(), QStringLiteral("0042")), std::nullopt); // empty image
        QCOMPARE(stampImage("", QStringLiteral("0001")), std::nullopt);
    }

    // The image is gone through in steps of 16 bytes: line ends and placeholders (whole, split,
    // off the byte boundaries) on every offset around the steps, and every kind of line end,
    // give the copy the plain rule gives.
    void copyFollowsTheRuleAtEveryOffset() {
        // Offsets 0 to 40 span two whole steps and half of a third, so each feature meets both
        // sides of a step's edge.
        for (int offset = 0; offset <= 40; ++offset) {
            const QByteArray filler(offset, 'A');
            // Each data byte takes two digits in the record's text, so half as many bytes move the
            // placeholder about as far as the filler does.
            const QByteArray bytes(offset / 2, 'B');
            for (const QByteArray lineEnd : {"\r\n", "\r", "\n"}) {
                // For the split cases the second address is computed to adjoin the first record:
                // with offset 10 the data is five B and 99, seven bytes from 0x100, so the next
                // record starts at 0x107. A wrong address here would turn the case into one
                // without any copy.
                const QByteArray images[] = {
                    filler + lineEnd + data(0x100, bytes + "9999") + "\r\nS9\r\n",
                    data(0x100, bytes + "9999") + "\r\nB" + lineEnd,
                    data(0x100, bytes + "9999") + lineEnd + data(0x200, "9999"),
                    filler + lineEnd,
                    filler + lineEnd + data(0x100, bytes + "\x13\x93\x93\x93\x95") + lineEnd +
                        data(0x300, "x9999") + lineEnd,
                    // Half a placeholder first: only a whole one takes the ID.
                    data(0x100, bytes + "99") + lineEnd + data(0x200, "9999") + "\r\n",
                    data(0x100, bytes + "99") + lineEnd + data(0x100 + offset / 2 + 2, "99"),
                    data(0x100, bytes + "999") + lineEnd + data(0x100 + offset / 2 + 3, "9") +
                        lineEnd,
                    filler + lineEnd + data(0x100, bytes + "9") + lineEnd +
                        data(0x100 + offset / 2 + 1, "999" + bytes) + lineEnd,
                };
                // Images without a place for the ID, such as the filler alone, are compared as
                // well; both sides must then give no copy.
                for (const QByteArray& image : images)
                    QCOMPARE(stampImage(image, QStringLiteral("0042")),
                             stampedByRule(image, QStringLiteral("0042")));
            }
        }
    }

    void copyReplacesEveryCaseVariant() {
        ServicesFixture fixture;
        const QString folder = withTrailingSeparator(fixture.services.executableFolder);
        writeFile(folder + "kvtidr.s32", sampleImage(QStringLiteral("KVTIDR.S32")));
        // Where file names are case-sensitive these are two separate files beside the image;
        // elsewhere the second write replaces the first. The outcome must be the same on both.
        writeFile(folder + "TEMP.S32", "old");
        writeFile(folder + "temp.s32", "older");

        // The image is asked for in upper case but stored in lower case, so it has to be found
        // without regard to case.
        const StampResult result =
            SettPennId(fixture.services, QStringLiteral("KVTIDR.S32"), QStringLiteral("0042"));
        QVERIFY2(result.ok(), qPrintable(result.error));
        QCOMPARE(result.copyPath, folder + "Temp.s32");
        QCOMPARE(readFile(result.copyPath),
                 *stampImage(sampleImage(QStringLiteral("KVTIDR.S32")), QStringLiteral("0042")));
        const QStringList copies = QDir(folder)
                                       .entryList(QDir::Files)
                                       .filter(QStringLiteral("temp.s32"), Qt::CaseInsensitive);
        // Both old spellings are gone and the new file has the exact spelling Temp.s32. The filter
        // matches part of a name, so a leftover with temp.s32 inside a longer name would show up
        // too.
        QCOMPARE(copies, QStringList{QStringLiteral("Temp.s32")});
    }

    void failuresNameTheFileAndWriteNothing() {
        ServicesFixture fixture;
        const QString folder = withTrailingSeparator(fixture.services.executableFolder);

        // The image cannot be read: it is missing.
        StampResult result =
            SettPennId(fixture.services, QStringLiteral("KVTIDR.S32"), QStringLiteral("0042"));
        QVERIFY(!result.ok());
        // With no file to take the spelling from, the message gives the full path with the name as
        // it was asked for.
        QCOMPARE(result.error, QStringLiteral("Greide ikke lese filen: %1KVTIDR.S32").arg(folder));

        // The copy cannot be written: a folder stands where it belongs.
        writeFile(folder + "KVTIDR.S32", sampleImage(QStringLiteral("KVTIDR.S32")));
        // A folder of that name cannot be replaced by a file, which makes the write fail whatever
        // the user's rights are.
        QVERIFY(QDir(folder).mkdir(QStringLiteral("Temp.s32")));
        result = SettPennId(fixture.services, QStringLiteral("KVTIDR.S32"), QStringLiteral("0042"));
        QVERIFY(!result.ok());
        QCOMPARE(result.error, QStringLiteral("Greide ikke skrive filen: %1Temp.s32").arg(folder));
        // QDir::Files leaves the blocking folder out of the list, so the image alone remains: no
        // partly written file is left behind.
        QCOMPARE(QDir(folder).entryList(QDir::Files), QStringList{QStringLiteral("KVTIDR.S32")});
    }

    void imageWithoutPlaceWritesNoCopy() {
        ServicesFixture fixture;
        const QString folder = withTrailingSeparator(fixture.services.executableFolder);
        // Only the header holds the placeholder.
        writeFile(folder + "kvtidr.S32",
                  imageOf({srecordLine(0, 0, "KVTIDR 9999"), srecordLine(1, 0x1000, "ID=1234")}));
        const StampResult result =
            SettPennId(fixture.services, QStringLiteral("KVTIDR.S32"), QStringLiteral("0042"));
        QVERIFY(!result.ok());
        // The name is spelled as it is on disk, kvtidr.S32, not as it was asked for.
        QCOMPARE(result.error,
                 QStringLiteral("Fant ikke plassen for pennens ID i filen kvtidr.S32. "
                                "Programmet er ikke overført."));
        QCOMPARE(QDir(folder).entryList(QDir::Files), QStringList{QStringLiteral("kvtidr.S32")});
    }

    // The copy gets the mode of any new file of the user, as a file the program creates with
    // QFile does.
    void copyHasTheUsersFileMode_data() {
        // The masks are octal and take bits away from 0666: 022 gives 0644, 002 gives 0664 and 077
        // gives 0600.
        QTest::addColumn<int>("umask");
        QTest::newRow("022") << 022;
        QTest::newRow("002") << 002;
        QTest::newRow("077") << 077;
    }
    void copyHasTheUsersFileMode() {
#ifndef Q_OS_UNIX
        QSKIP("file modes and the umask are POSIX");
#else
        // This declares a local variable named umask that hides the system call, which is why the
        // calls below are written ::umask.
        QFETCH(int, umask);
        ServicesFixture fixture;
        const QString folder = withTrailingSeparator(fixture.services.executableFolder);
        writeFile(folder + "KVTIDR.S32", sampleImage(QStringLiteral("KVTIDR.S32")));
        // The mask belongs to the whole process, so the old one is kept and put back before the
        // first check: a failed check returns at once and would otherwise leave the mask set for
        // later tests.
        const mode_t before = ::umask(mode_t(umask));
        const StampResult result =
            SettPennId(fixture.services, QStringLiteral("KVTIDR.S32"), QStringLiteral("0042"));
        // Written while the test's mask still holds, as the measure for a file made with QFile.
        writeFile(folder + "other", "any file");
        ::umask(before);
        QVERIFY2(result.ok(), qPrintable(result.error));
        QCOMPARE(modeOf(result.copyPath), mode_t(0666 & ~umask));
        QCOMPARE(modeOf(result.copyPath), modeOf(folder + "other"));
#endif
    }
};

// The class with Q_OBJECT is declared in this .cpp, so its meta-object code has to be included
// below, after the class; without it the test would not link.
VELKAR_TEST_MAIN(TestIdStamp)
#include "test_id_stamp.moc"
