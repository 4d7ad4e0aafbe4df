/*
 * Drives a simulated pen dock through its link and its loader, and checks the return codes, the
 * events and the files that come out. Most tests use a Bench, which records events on virtual
 * time: they set the ports, wake the pen, start a call and run the timeline until idle before
 * looking at the events. The pen's state lives in a folder on disk, so tests change it through a
 * separate store and read it back with reload(). Reply files are looked up in the process's
 * current folder, which is therefore switched around every test.
 */
#include "common/VirtualTime.h"
#include "devices/virtual/SRecord.h"
#include "devices/virtual/VirtualDock.h"
#include "tests/support/SmallDisk.h"
#include "tests/support/TestMain.h"

#include <QDir>
#include <QFile>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <cerrno>
#include <cstring>
#include <memory>

using namespace velkar;
using namespace velkar::test;

namespace {

// One event of either control, with the virtual time it arrived at.
struct Event {
    double at;
    // Progress and Status come from the link and fill just one of the two numbers below, leaving
    // the other 0. Loader events carry a percentage and a status together.
    enum Kind { Progress, Status, Loader } kind;
    int value;  // Count or Percentage
    int status; // StatusCode or Status
    QString text;
};

// A pen in its dock on a virtual timeline, in a temporary state folder, with every event
// recorded.
struct Bench {
    // An empty stateFolder means a fresh folder inside temp; a test passes its own path to start
    // from a prepared or unusable one.
    explicit Bench(double speedUp = 1.0, QString stateFolder = {})
        : folder(stateFolder.isEmpty() ? temp.filePath("pen") : stateFolder),
          dock(time, time, folder, speedUp) {
        // The handlers capture this, so a Bench must stay at the address where it was built. The
        // connections end with the dock, which is a member.
        QObject::connect(&dock.link, &PenLink::TransferProgress,
                         [this](qint32, qint16 count, qint32) {
                             events.push_back({time.elapsed(), Event::Progress, count, 0, {}});
                         });
        QObject::connect(&dock.link, &PenLink::TransferStatus,
                         [this](qint16 code, const QString& text, qint32, qint32) {
                             events.push_back({time.elapsed(), Event::Status, 0, code, text});
                         });
        QObject::connect(
            &dock.loader, &PenLoader::ProgressStatus,
            [this](qint16, qint16 percent, qint16 status, const QString& text) {
                events.push_back({time.elapsed(), Event::Loader, percent, status, text});
            });
        // This folder is handed over with a trailing slash, while samePenRunsOnQtTimers passes one
        // without; the file lands inside the folder either way.
        dataFolder = temp.filePath("data") + u'/';
        QDir().mkpath(dataFolder);
    }

    // The link and the loader each hold a port of their own, so both must be set or one half of
    // the dock would look elsewhere.
    void setPorts(qint16 port) {
        // At 19200 baud with ten bits on the line for each byte, 1920 bytes pass in a second, the
        // rate the duration tests divide by.
        dock.link.SetProperty(PenLink::BaudRate, qint32(19200));
        dock.link.SetProperty(PenLink::Port, port);
        dock.loader.setPort(port);
    }
    // As the fetch does it: wake the pen, then wait 5 s.
    void wake() {
        // The wake-up's own events are dropped afterwards, so what a test finds in the list
        // belongs to the calls it made itself. The pen then stays awake for a limited time, as
        // sleepingPenDoesNotAnswer shows.
        dock.loader.WakeUp();
        time.advance(5);
        events.clear();
    }
    // The return value says whether the transfer was started; its outcome comes later as events. A
    // copy of the folder is passed, so dataFile() keeps working whatever the call does with its
    // argument.
    qint16 receive() {
        QString target = dataFolder;
        return dock.link.ReceiveFiles(1, target, QStringLiteral("&&&&&&"));
    }
    QString dataFile() const { return QDir(dataFolder).filePath("PLDATA.OPL"); }
    QStringList texts() const {
        QStringList all;
        for (const Event& e : events)
            all << e.text;
        return all;
    }
    // Works on the files behind the running dock's back, as a separate tool would. The dock sees
    // the change when it next reads its state, so this must come before the call under test.
    void changeState(const std::function<void(PenState&)>& change) {
        PenStore store(folder);
        PenState state = store.load(time.localNow());
        change(state);
        // Inside a helper a failed QVERIFY records the failure and returns from the helper alone;
        // the calling test runs on.
        QVERIFY(store.save(state));
    }

    // The order of these members matters: folder is built from temp, and dock from time and
    // folder. Destruction runs the other way, so the dock is gone before its timeline and its
    // folder.
    QTemporaryDir temp;
    QString folder;
    VirtualTimeline time;
    VirtualDock dock;
    QString dataFolder;
    std::vector<Event> events;
};

// Held by pointer because the handlers inside Bench keep its address. On return the pen is awake
// on port 1, five virtual seconds have passed and no events are recorded.
std::unique_ptr<Bench> awakeBench() {
    auto bench = std::make_unique<Bench>();
    bench->setPorts(1);
    bench->wake();
    return bench;
}

// The program's own stamping of a program image: the ID's character codes in place of the
// first "39393939", and the line's checksum recomputed.
QByteArray stamped(const QByteArray& image, const QByteArray& id) {
    // Splitting at the line feed leaves the carriage return on each line, so joining at the end
    // restores the untouched lines exactly.
    QList<QByteArray> lines = image.split('\n');
    for (QByteArray& line : lines) {
        const qsizetype at = line.indexOf("39393939");
        if (at < 0)
            continue;
        // Removes the carriage return so that the checksum is the last two characters. The
        // position found above stays right, because a record has no leading blanks.
        line = line.trimmed();
        // The ID must be four characters, as eight hex digits are replaced: "0042" becomes
        // 30303432 and the record keeps its length.
        line.replace(at, 8, id.toHex().toUpper());
        // Skips the two characters of the record type and drops the old checksum, leaving the
        // count, the address and the data, which are what the checksum covers.
        const QByteArray bytes = QByteArray::fromHex(line.mid(2, line.size() - 4));
        unsigned sum = 0;
        for (char b : bytes)
            sum += static_cast<quint8>(b);
        // The checksum is the complement of the sum's low byte. For 07 00 00 30 30 34 32 the sum
        // is 205, giving 50 or "32". A value below 16 needs its leading zero, so 10 is written
        // "0A".
        line = line.left(line.size() - 2) +
               QByteArray::number(255 - sum % 256, 16).toUpper().rightJustified(2, '0') + '\r';
        break;
    }
    return lines.join('\n');
}

// The content is flushed when the QFile goes out of scope, so the file is complete once this
// returns.
void writeFile(const QString& path, const QByteArray& content) {
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(content);
}

// A missing file reads like an empty one, so tests that care about absence ask QFile::exists
// instead.
QByteArray readFile(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Percentages of the loader's events, in order.
QList<int> percentages(const std::vector<Event>& events) {
    QList<int> all;
    for (const Event& e : events)
        all << e.value;
    return all;
}

// Counts the wait from the start to the first event as well. From 10 with events at 12, 13 and 17
// the gaps are 2, 1 and 4, so the result is 4; silence after the last event is not measured.
double largestGap(const std::vector<Event>& events, double from) {
    double gap = 0, last = from;
    for (const Event& e : events) {
        gap = std::max(gap, e.at - last);
        last = e.at;
    }
    return gap;
}

} // namespace

class TestVirtualPen : public QObject {
    Q_OBJECT
private slots:
    // All tests share one working folder, so a reply file left by an earlier one is removed here;
    // otherwise it could empty a pen in a test that expects no reply.
    void init() {
        previousFolder_ = QDir::currentPath();
        QVERIFY(QDir::setCurrent(workFolder_.path()));
        QFile::remove("OK.txt");
    }
    void cleanup() { QDir::setCurrent(previousFolder_); }

    void receiveWritesTheMemoryWithPacedProgress() {
        auto bench = awakeBench();
        bool fileBeforeStatus = false, fileAtStatus = false;
        // These handlers look at the disk at the moment of each event. The data file may appear no
        // earlier than the final status, since a program seeing it sooner could read a partial
        // one.
        QObject::connect(&bench->dock.link, &PenLink::TransferProgress,
                         [&] { fileBeforeStatus |= QFile::exists(bench->dataFile()); });
        QObject::connect(&bench->dock.link, &PenLink::TransferStatus,
                         [&] { fileAtStatus = QFile::exists(bench->dataFile()); });
        const double start = bench->time.elapsed();
        QCOMPARE(bench->receive(), qint16(1));
        QVERIFY(bench->events.empty()); // events come from the event loop, not from the call
        bench->time.runUntilIdle();

        const std::vector<Event>& events = bench->events;
        QVERIFY(events.size() > 3);
        int last = 0;
        // Stops before the last event, which must be the status. The values may repeat but not
        // fall, and the comparison below requires them to reach 100.
        for (size_t i = 0; i + 1 < events.size(); ++i) {
            QCOMPARE(events[i].kind, Event::Progress);
            QVERIFY(events[i].value >= last);
            last = events[i].value;
        }
        QCOMPARE(last, 100);
        QCOMPARE(events.back().kind, Event::Status);
        QCOMPARE(events.back().status, 1000);
        QVERIFY(largestGap(events, start) < 5);
        QVERIFY(!fileBeforeStatus);
        QVERIFY(fileAtStatus);

        // The memory as the result reader sees it; the transfer lasts as long as on the line.
        const QByteArray content = readFile(bench->dataFile());
        const QList<QByteArray> lines = content.split('\n');
        QCOMPARE(lines.size(), 32); // ID line, 30 scans, nothing after the last CR LF
        QVERIFY(lines.last().isEmpty());
        for (qsizetype i = 0; i + 1 < lines.size(); ++i)
            QVERIFY(lines[i].endsWith('\r'));
        QVERIFY(lines[0].startsWith("0001i"));
        QVERIFY(lines[2].startsWith("3.95"));
        QCOMPARE(lines[1].mid(26, 12), QByteArray("121223233434")); // a left-out test scan
        QVERIFY(lines[2].mid(26, 12) != QByteArray("121223233434"));
        // A fixed lead-in, the bytes at line speed and a short tail: 1920 bytes would take 0.5 + 1
        // + 0.1 = 1.6 seconds.
        const double expected = 0.5 + content.size() / 1920.0 + 0.1;
        QVERIFY2(qAbs(events.back().at - start - expected) < 0.05,
                 qPrintable(QString::number(events.back().at - start)));
        // Receiving does not empty the pen; only the reply does.
        QCOMPARE(bench->dock.pen.reload().records.size(), 30);
    }

    void speedUpShortensThePacing() {
        Bench bench(10);
        bench.setPorts(1);
        bench.wake();
        const double start = bench.time.elapsed();
        QCOMPARE(bench.receive(), qint16(1));
        bench.time.runUntilIdle();
        // The speed-up divides the fixed parts too, not just the bytes: 1.6 seconds become 0.16.
        const double expected = (0.5 + readFile(bench.dataFile()).size() / 1920.0 + 0.1) / 10;
        QVERIFY(qAbs(bench.events.back().at - start - expected) < 0.01);
    }

    void otherPortGetsNoPen() {
        Bench bench;
        writeSampleImages(bench.temp.path());
        bench.setPorts(2);
        bench.dock.loader.setFileName(bench.temp.filePath("KVTIDR.S32"));
        // The calls are made by hand because wake() would clear the events, and here even the
        // query and the wake-up must leave none. The link reports the empty port by its return
        // value; the loader stays silent.
        bench.dock.loader.QueryOsVersion();
        bench.dock.loader.WakeUp();
        bench.time.advance(5);
        bench.dock.loader.LoadFile();
        const qint16 result = bench.receive();
        bench.time.runUntilIdle();
        QCOMPARE(result, qint16(VirtualPenLink::NoPenOnPort));
        QVERIFY(bench.events.empty());
        QVERIFY(!QFile::exists(bench.dataFile()));
    }

    void sleepingPenDoesNotAnswer() {
        Bench bench;
        bench.setPorts(1);
        QCOMPARE(bench.receive(), qint16(VirtualPenLink::PenNotAnswering));
        bench.wake();
        bench.time.advance(61); // awake for a minute after the wake-up, then asleep again
        // A pen that does not answer is reported by the return value alone, with no status event
        // to follow.
        QCOMPARE(bench.receive(), qint16(VirtualPenLink::PenNotAnswering));
        bench.time.runUntilIdle();
        QVERIFY(bench.events.empty());
    }

    void emptyPenSendsNoFile() {
        auto bench = awakeBench();
        bench->changeState([](PenState& pen) { emptyPen(pen); });
        QCOMPARE(bench->receive(), qint16(1));
        bench->time.runUntilIdle();
        // An empty pen still completes normally, but with a single status event and no progress
        // before it.
        QCOMPARE(bench->events.size(), size_t(1));
        QCOMPARE(bench->events[0].status, 1000);
        QVERIFY(!QFile::exists(bench->dataFile()));
    }

    // The existing file is found whatever the case of its name and is replaced under that name. A
    // second file in capitals beside it would leave old and new results in the same folder.
    void receiveReplacesAnOldFileOfAnyCase() {
        auto bench = awakeBench();
        const QString old = QDir(bench->dataFolder).filePath("pldata.opl");
        writeFile(old, "old\r\n");
        QCOMPARE(bench->receive(), qint16(1));
        bench->time.runUntilIdle();
        QVERIFY(readFile(old).startsWith("0001i"));
        QVERIFY(!QFile::exists(bench->dataFile()));
    }

    void receiveIntoAMissingFolderFails() {
        auto bench = awakeBench();
        QString missing = bench->temp.filePath("no/such/folder/");
        // The call itself still answers 1: the missing folder is reported by the final status
        // event, and the pen keeps its records.
        QCOMPARE(bench->dock.link.ReceiveFiles(1, missing, "&&&&&&"), qint16(1));
        bench->time.runUntilIdle();
        QCOMPARE(bench->events.back().kind, Event::Status);
        QCOMPARE(bench->events.back().status, int(VirtualPenLink::WriteFailed));
        QVERIFY(!bench->events.back().text.isEmpty());
        QCOMPARE(bench->dock.pen.reload().records.size(), 30);
    }

    // A full disk, as a real small file system (tmpfs of 64 KB) filled to the last byte: the
    // transfer fails, as a real pen link's would, and leaves no PLDATA.OPL at all, let alone an
    // empty or cut one; the pen keeps its data.
    void receiveOntoAFullDiskFails() {
        auto bench = awakeBench();
        SmallDisk disk(bench->dataFolder);
        if (!disk.error.isEmpty())
            QSKIP(qPrintable(QStringLiteral("Ingen liten disk (mount -t tmpfs krever root): ") +
                             disk.error));
        disk.fill(QStringLiteral("fyll"));
        QCOMPARE(bench->receive(), qint16(1));
        bench->time.runUntilIdle();
        QCOMPARE(bench->events.back().kind, Event::Status);
        QCOMPARE(bench->events.back().status, int(VirtualPenLink::WriteFailed));
        // Looks through the whole list, so a completion reported before the failure would be
        // caught too.
        for (const Event& event : bench->events)
            QVERIFY(event.status != VirtualPenLink::Completed);
        // Hidden files are listed as well, so that a temporary file left behind by the failed
        // write would show.
        QCOMPARE(QDir(bench->dataFolder).entryList(QDir::Files | QDir::Hidden),
                 QStringList{"fyll"});
        QCOMPARE(bench->dock.pen.reload().records.size(), 30);
    }

    // Images whose lines end in a carriage return alone, and images larger than 8 MB, load.
    void imageLineEndsAndSize_data() {
        QTest::addColumn<QByteArray>("lineEnd");
        QTest::addColumn<int>("extraRecords");
        QTest::newRow("CR only") << QByteArray("\r") << 0;
        QTest::newRow("LF only") << QByteArray("\n") << 0;
        // An S3 record with 16 data bytes is 46 characters, 48 with CR LF. 200000 of them make 9.6
        // million bytes, above the 8388608 of 8 MB, and 9.4 million with CR alone.
        QTest::newRow("larger than 8 MB") << QByteArray("\r\n") << 200000;
        QTest::newRow("larger than 8 MB, CR only") << QByteArray("\r") << 200000;
    }
    void imageLineEndsAndSize() {
        QFETCH(QByteArray, lineEnd);
        QFETCH(int, extraRecords);
        auto bench = awakeBench();
        QByteArray image = sampleImage("KVTIDR.S32");
        // The extra records go in front of the terminating S7 record, which has to stay last.
        const qsizetype end = image.lastIndexOf("S7");
        QByteArray extra;
        // Each record holds 16 bytes and its address moves on by 16, 0x100000, 0x100010 and so on,
        // so the records do not overlap.
        for (int i = 0; i < extraRecords; ++i)
            extra +=
                srecordLine(3, 0x100000 + 16 * quint32(i), QByteArray(16, char('A' + i % 26))) +
                "\r\n";
        image.insert(end, extra);
        // Done after the insertion, so that the added records get the line end under test as well.
        image.replace("\r\n", lineEnd);
        QVERIFY(extraRecords == 0 || image.size() > 8 * 1024 * 1024);
        const QString path = bench->temp.filePath("KVTIDR.S32");
        writeFile(path, image);

        const ImageCheck check = checkImageFile(path);
        QVERIFY2(check.ok, qPrintable(check.error));
        QCOMPARE(check.records, checkImageText(sampleImage("KVTIDR.S32")).records + extraRecords);
        QCOMPARE(check.penId, std::optional<QString>(QStringLiteral("9999")));
        // A broken record is still found, and by its line.
        QByteArray broken = image;
        // For 05 00 02 00 0A the sum is 0x11 and the right checksum EE, so the FF given here is
        // wrong.
        broken.replace(srecordLine(7, 0x00020000, {}), "S7050002000AFF");
        writeFile(path, broken);
        const ImageCheck brokenCheck = checkImageFile(path);
        QVERIFY(!brokenCheck.ok);
        QVERIFY2(brokenCheck.error.startsWith(
                     QStringLiteral("Feil i bildefilen, linje %1:").arg(38 + extraRecords)),
                 qPrintable(brokenCheck.error));
    }

    void replyFile_data() {
        QTest::addColumn<QString>("fileName");
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<int>("result");
        QTest::addColumn<bool>("emptied");
        // The result is what the call returns, and emptied is what the pen did with the content. A
        // file without the exact text OK, CR, LF is still sent with result 1, but the pen keeps
        // its data.
        QTest::newRow("OK with CR LF") << "OK.txt" << QByteArray("OK\r\n") << 1 << true;
        QTest::newRow("name in other case") << "ok.TXT" << QByteArray("OK\r\n") << 1 << true;
        QTest::newRow("LF only") << "OK.txt" << QByteArray("OK\n") << 1 << false;
        QTest::newRow("no line end") << "OK.txt" << QByteArray("OK") << 1 << false;
        QTest::newRow("other text") << "OK.txt" << QByteArray("NO\r\n") << 1 << false;
        QTest::newRow("empty file") << "OK.txt" << QByteArray() << 1 << false;
        QTest::newRow("missing") << "" << QByteArray() << int(VirtualPenLink::FileNotFound)
                                 << false;
    }
    void replyFile() {
        QFETCH(QString, fileName);
        QFETCH(QByteArray, content);
        QFETCH(int, result);
        QFETCH(bool, emptied);
        if (!fileName.isEmpty())
            writeFile(QDir::current().filePath(fileName), content);
        auto bench = awakeBench();
        bench->time.setWallClock(QDateTime(QDate(2024, 3, 1), QTime(8, 0)));
        // The list must hold an empty first entry and then a bare file name; other shapes are
        // refused as bad arguments.
        const int sent = bench->dock.link.SendFiles({QString(), "OK.txt"}, "&&&&&&");
        bench->time.runUntilIdle();
        // Removed before the comparisons, which may leave the function early. init() deletes just
        // the name OK.txt, so "ok.TXT" would otherwise live on and be found by a later row.
        if (!fileName.isEmpty())
            QFile::remove(QDir::current().filePath(fileName));
        QCOMPARE(sent, result);
        const PenState& pen = bench->dock.pen.reload();
        QCOMPARE(pen.records.isEmpty(), emptied);
        // The accepted reply also sets the pen's clock right: its offset is zero afterwards, and
        // stays non-zero when the reply is not accepted.
        QCOMPARE(pen.clockOffsetSeconds == 0, emptied);
        if (result == 1) {
            QCOMPARE(bench->events.back().status, 1000);
            QCOMPARE(bench->events.front().kind, Event::Progress);
        } else {
            QVERIFY(bench->events.empty());
        }
        if (emptied) {
            QCOMPARE(pen.penNow(bench->time.localNow()), bench->time.localNow());
            QCOMPARE(bench->receive(), qint16(1)); // nothing left to fetch
            bench->time.runUntilIdle();
            QVERIFY(!QFile::exists(bench->dataFile()));
        }
    }

    void sendRefusesPathsOutsideTheWorkingFolder_data() {
        QTest::addColumn<QStringList>("files");
        QTest::newRow("path") << QStringList{QString(), "../OK.txt"};
        QTest::newRow("absolute") << QStringList{QString(), "/tmp/OK.txt"};
        QTest::newRow("one name") << QStringList{"OK.txt"};
        QTest::newRow("first not empty") << QStringList{"x", "OK.txt"};
    }
    void sendRefusesPathsOutsideTheWorkingFolder() {
        QFETCH(QStringList, files);
        // A valid reply lies in the working folder, so a refusal can only come from the shape of
        // the list.
        writeFile("OK.txt", "OK\r\n");
        auto bench = awakeBench();
        QCOMPARE(bench->dock.link.SendFiles(files, "&&&&&&"), qint16(VirtualPenLink::BadArguments));
        QCOMPARE(bench->dock.pen.reload().records.size(), 30);
    }

    void queryAnswersWithTypeAndVersion_data() {
        QTest::addColumn<QString>("type");
        QTest::addColumn<QString>("version");
        QTest::newRow("LBB") << "LBB"
                             << "V02.37";
        QTest::newRow("XAQ") << "XAQ"
                             << "V01.12";
        QTest::newRow("XBQ") << "XBQ"
                             << "V02.05";
    }
    void queryAnswersWithTypeAndVersion() {
        QFETCH(QString, type);
        QFETCH(QString, version);
        Bench bench;
        bench.changeState([&](PenState& pen) {
            pen.type = type;
            pen.version = version;
        });
        bench.setPorts(1);
        bench.dock.loader.QueryOsVersion(); // works on a sleeping pen, as the transfer needs
        QVERIFY(bench.events.empty());
        bench.time.runUntilIdle();
        QCOMPARE(bench.events.back().text, type + u' ' + version);
        QVERIFY(bench.events.back().at < 10);
        // No earlier event may begin with the pen's type, or a program waiting for the answer
        // could take a progress text for it.
        for (size_t i = 0; i + 1 < bench.events.size(); ++i)
            QVERIFY(!bench.events[i].text.startsWith(type));
    }

    void wakeUpAnswersCompleteAfterADelay() {
        Bench bench;
        bench.setPorts(1);
        bench.dock.loader.WakeUp();
        bench.time.runUntilIdle();
        // The first event must not hold the word in any case, so a program that searches for it
        // cannot take the start of the wake-up for its end.
        QVERIFY(!bench.events.front().text.contains("COMPLETE", Qt::CaseInsensitive));
        QVERIFY(bench.events.back().text.contains("COMPLETE"));
        QVERIFY(bench.events.back().at >= 1 && bench.events.back().at < 10);
        QVERIFY(bench.dock.pen.isAwake());
    }

    void loadOfAProgramImageGivesThePenItsId() {
        auto bench = awakeBench();
        QVERIFY(writeSampleImages(bench->temp.path()));
        const QByteArray image = readFile(bench->temp.filePath("KVTIDR.S32"));
        writeFile(bench->temp.filePath("Temp.s32"), stamped(image, "0042"));
        // The program names the copy in small letters; the loader finds it all the same.
        bench->dock.loader.setFileName(bench->temp.filePath("temp.s32"));
        const double start = bench->time.elapsed();
        bench->dock.loader.LoadFile();
        bench->time.runUntilIdle();

        const std::vector<Event>& events = bench->events;
        QVERIFY(events.size() >= 10);
        const QList<int> percent = percentages(events);
        QVERIFY(std::is_sorted(percent.begin(), percent.end()));
        QCOMPARE(percent.front(), 0);
        QCOMPARE(percent.back(), 100);
        QVERIFY(largestGap(events, start) < 10);
        // Every event but the last must say that loading is still going on; a final status in the
        // middle would end a program's wait too early.
        for (size_t i = 0; i + 1 < events.size(); ++i)
            QCOMPARE(events[i].status, int(VirtualPenLoader::Loading));
        QCOMPARE(events.back().status, 1000);
        // The ID is taken from the stamped record in the image, and the receive below shows it in
        // the first line of the data file as well.
        QCOMPARE(bench->dock.pen.reload().id, QString("0042"));
        QCOMPARE(bench->dock.pen.state().records.size(), 30); // a program load keeps the data

        QCOMPARE(bench->receive(), qint16(1)); // still awake after the load
        bench->time.runUntilIdle();
        QVERIFY(readFile(bench->dataFile()).startsWith("0042i"));
    }

    void loadOfAnOsImageWipesThePen() {
        auto bench = awakeBench();
        QVERIFY(writeSampleImages(bench->temp.path()));
        bench->dock.loader.setFileName(bench->temp.filePath("XBQV0205.S32"));
        const double start = bench->time.elapsed();
        bench->dock.loader.LoadFile();
        bench->time.runUntilIdle();
        QCOMPARE(bench->events.back().status, 1000);
        QVERIFY(largestGap(bench->events, start) < 10);
        const PenState& pen = bench->dock.pen.reload();
        // An operating system load clears the records, unlike a program load. The new type and
        // version match the file's name, XBQV0205 giving "XBQ V02.05", and the ID reads 0001 as it
        // did before.
        QVERIFY(pen.records.isEmpty());
        QCOMPARE(pen.type + u' ' + pen.version, QString("XBQ V02.05"));
        QCOMPARE(pen.id, QString("0001"));
        bench->events.clear();
        bench->dock.loader.QueryOsVersion();
        bench->time.runUntilIdle();
        QCOMPARE(bench->events.back().text, QString("XBQ V02.05"));
    }

    void brokenImagesEndWithAnError_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("content"); // "<none>": no file; "<folder>": a folder
        QTest::addColumn<int>("status");
        const QByteArray good = sampleImage("KVTIDR.S32");
        QByteArray badChecksum = good;
        // Finds the end of the first S3 record, so the character before it is the checksum's last
        // digit. Swapping 0 for 1, or anything else for 0, is sure to change it.
        const qsizetype lineEnd = badChecksum.indexOf("\r\n", badChecksum.indexOf("S3"));
        badChecksum[lineEnd - 1] = badChecksum[lineEnd - 1] == '0' ? '1' : '0';
        QByteArray badCount = good;
        // Overwrites the count, the two digits after the record type, and leaves the rest of the
        // record alone.
        badCount.replace(badCount.indexOf("S3") + 2, 2, "14");
        const int broken = VirtualPenLoader::ImageBroken;
        QTest::newRow("missing") << "KVTIDR.S32" << QByteArray("<none>")
                                 << int(VirtualPenLoader::ImageMissing);
        QTest::newRow("folder") << "KVTIDR.S32" << QByteArray("<folder>")
                                << int(VirtualPenLoader::ImageMissing);
        QTest::newRow("empty") << "KVTIDR.S32" << QByteArray() << broken;
        QTest::newRow("blank lines") << "KVTIDR.S32" << QByteArray("\r\n\r\n") << broken;
        QTest::newRow("checksum") << "KVTIDR.S32" << badChecksum << broken;
        QTest::newRow("byte count") << "KVTIDR.S32" << badCount << broken;
        QTest::newRow("not S-records") << "KVTIDR.S32" << QByteArray("hello\r\n") << broken;
        QTest::newRow("odd hex") << "KVTIDR.S32" << QByteArray("S1070000393939391\r\n") << broken;
        QTest::newRow("not hex") << "KVTIDR.S32" << QByteArray("S1070000GG39393914\r\n") << broken;
        QTest::newRow("reserved S4") << "KVTIDR.S32" << QByteArray("S40300FC\r\n") << broken;
        // A correct header record alone is not an image: there has to be something to load.
        QTest::newRow("header only") << "KVTIDR.S32" << srecordLine(0, 0, "X") << broken;
        QTest::newRow("broken OS image") << "LBBV0237.S32" << QByteArray("S1\r\n") << broken;
        QTest::newRow("huge") << "KVTIDR.S32" << QByteArray("<huge>") << broken;
    }
    void brokenImagesEndWithAnError() {
        QFETCH(QString, name);
        QFETCH(QByteArray, content);
        QFETCH(int, status);
        auto bench = awakeBench();
        const QString path = bench->temp.filePath(name);
        if (content == "<folder>") {
            QDir().mkpath(path);
        } else if (content == "<huge>") {
            // Resizing gives a file one byte over 8 MB without putting that much into the test's
            // data table.
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            QVERIFY(file.resize(8 * 1024 * 1024 + 1)); // large, and no S-records
        } else if (content != "<none>") {
            writeFile(path, content);
        }
        // A copy, so that it still holds the old state when the pen is read again after the load.
        const PenState before = bench->dock.pen.reload();
        bench->dock.loader.setFileName(path);
        bench->dock.loader.LoadFile();
        bench->time.runUntilIdle();
        // The error is the one and only event, so a broken image is turned down before any loading
        // is reported.
        QCOMPARE(bench->events.size(), size_t(1));
        QCOMPARE(bench->events.back().status, status);
        QVERIFY(!bench->events.back().text.isEmpty());
        QCOMPARE(bench->dock.pen.reload(), before);
    }

    void loadOnASleepingPenFails() {
        Bench bench;
        writeSampleImages(bench.temp.path());
        bench.setPorts(1);
        bench.dock.loader.setFileName(bench.temp.filePath("KVTIDR.S32"));
        bench.dock.loader.LoadFile();
        bench.time.runUntilIdle();
        // The loader reports a sleeping pen by an event, where the link's ReceiveFiles does so by
        // its return value.
        QCOMPARE(bench.events.back().status, int(VirtualPenLoader::PenNotReady));
    }

    // Faults ---------------------------------------------------------------------------------

    void faultReceiveErrorAndNoAnswer_data() {
        QTest::addColumn<qint16>("errorCode");
        QTest::addColumn<bool>("noAnswer");
        QTest::addColumn<qint16>("result");
        // A non-zero error code becomes the return value unchanged, negative ones included. With
        // noAnswer the call claims success with 1 and then nothing happens, which a program can
        // notice only by its own time limit.
        QTest::newRow("error 7") << qint16(7) << false << qint16(7);
        QTest::newRow("largest error") << qint16(0x7FFF) << false << qint16(0x7FFF);
        QTest::newRow("negative error") << qint16(-3) << false << qint16(-3);
        QTest::newRow("no answer") << qint16(0) << true << qint16(1);
    }
    void faultReceiveErrorAndNoAnswer() {
        QFETCH(qint16, errorCode);
        QFETCH(bool, noAnswer);
        QFETCH(qint16, result);
        auto bench = awakeBench();
        bench->changeState([&](PenState& pen) {
            pen.faults.receiveError = errorCode;
            pen.faults.noAnswer = noAnswer;
        });
        QCOMPARE(bench->receive(), result);
        bench->time.runUntilIdle();
        QVERIFY(bench->events.empty());
        QVERIFY(!QFile::exists(bench->dataFile()));
    }

    void faultStallStopsReceiveAndLoad() {
        auto bench = awakeBench();
        bench->changeState([](PenState& pen) { pen.faults.stallPercent = 40; });
        QVERIFY(writeSampleImages(bench->temp.path()));
        QCOMPARE(bench->receive(), qint16(1));
        // The timeline goes idle because a stalled transfer schedules nothing more: the last event
        // is progress from 40 up to 99, with no status after it.
        bench->time.runUntilIdle();
        QCOMPARE(bench->events.back().kind, Event::Progress);
        QVERIFY(bench->events.back().value >= 40 && bench->events.back().value < 100);
        QVERIFY(!QFile::exists(bench->dataFile()));

        bench->events.clear();
        bench->dock.loader.setFileName(bench->temp.filePath("LBBV0237.S32"));
        bench->dock.loader.LoadFile();
        bench->time.runUntilIdle();
        QCOMPARE(bench->events.back().status, int(VirtualPenLoader::Loading));
        QVERIFY(bench->events.back().value >= 40 && bench->events.back().value < 100);
        QCOMPARE(bench->dock.pen.reload().records.size(), 30); // the OS never arrived
    }

    void faultBurstDeliversSeveralEventsAtOnce() {
        auto bench = awakeBench();
        bench->changeState([](PenState& pen) { pen.faults.burst = true; });
        bench->dock.loader.QueryOsVersion();
        bench->time.runUntilIdle();
        QVERIFY(bench->events.size() >= 2);
        // First and last share one instant, so the whole answer arrived in one burst.
        QCOMPARE(bench->events.front().at, bench->events.back().at);
        QCOMPARE(bench->events.back().text, QString("LBB V02.37")); // the answer comes last

        bench->events.clear();
        QCOMPARE(bench->receive(), qint16(1));
        bench->time.runUntilIdle();
        const auto& events = bench->events;
        QCOMPARE(events.back().status, 1000);
        // Counts neighbours with the same time: four events at one instant make three. Exact
        // comparison of the times is right, since a burst's events read the same clock value.
        int sameInstant = 0;
        for (size_t i = 1; i < events.size(); ++i)
            sameInstant += events[i].at == events[i - 1].at;
        QVERIFY(sameInstant >= 3);
    }

    void faultNoCompleteLeavesThePenAsleep() {
        Bench bench;
        bench.changeState([](PenState& pen) { pen.faults.noComplete = true; });
        bench.setPorts(1);
        bench.dock.loader.WakeUp();
        bench.time.advance(10);
        QVERIFY(!bench.events.empty());
        for (const QString& text : bench.texts())
            QVERIFY(!text.contains("COMPLETE", Qt::CaseInsensitive));
        // Without its completion the wake-up has no effect, so the pen still does not answer
        // although other wake-up events did arrive.
        QCOMPARE(bench.receive(), qint16(VirtualPenLink::PenNotAnswering));
    }

    void faultsOfTheLoad_data() {
        QTest::addColumn<QString>("fault");
        QTest::addColumn<int>("finalStatus");
        QTest::addColumn<bool>("outOfRange");
        // The load succeeds in both rows. Status 1020 merely takes the place of the final 1000,
        // and the other fault spoils just the percentages on the way.
        QTest::newRow("status 1020") << "status1020" << 1020 << false;
        QTest::newRow("percentages out of range") << "percentOutOfRange" << 1000 << true;
    }
    void faultsOfTheLoad() {
        QFETCH(QString, fault);
        QFETCH(int, finalStatus);
        QFETCH(bool, outOfRange);
        auto bench = awakeBench();
        bench->changeState([&](PenState& pen) {
            pen.faults.status1020 = fault == "status1020";
            pen.faults.percentOutOfRange = fault == "percentOutOfRange";
        });
        QVERIFY(writeSampleImages(bench->temp.path()));
        bench->dock.loader.setFileName(bench->temp.filePath("XBQV0205.S32"));
        bench->dock.loader.LoadFile();
        bench->time.runUntilIdle();
        QCOMPARE(bench->events.back().status, finalStatus);
        const QList<int> percent = percentages(bench->events);
        // Both ends must be passed, at least one value below 0 and one above 100, for the fault to
        // count as present.
        const bool beyond = *std::min_element(percent.begin(), percent.end()) < 0 &&
                            *std::max_element(percent.begin(), percent.end()) > 100;
        QCOMPARE(beyond, outOfRange);
        QCOMPARE(bench->dock.pen.reload().type, QString("XBQ")); // the load itself went through
    }

    void faultSilentLoader() {
        Bench bench;
        bench.changeState([](PenState& pen) { pen.faults.silentLoader = true; });
        QVERIFY(writeSampleImages(bench.temp.path()));
        bench.setPorts(1);
        bench.dock.loader.setFileName(bench.temp.filePath("KVTIDR.S32"));
        // All three loader calls are made without clearing the events between them, so an event
        // from any of them would fail the test. The wake-up is lost as well, which the last check
        // shows.
        bench.dock.loader.QueryOsVersion();
        bench.dock.loader.WakeUp();
        bench.time.advance(5);
        bench.dock.loader.LoadFile();
        bench.time.runUntilIdle();
        QVERIFY(bench.events.empty());
        QVERIFY(!bench.dock.pen.isAwake());
    }

    void samePenRunsOnQtTimers() {
        // The program's own set-up: Qt timers on real time, sped up so the test stays short.
        QTemporaryDir temp;
        RealClock clock;
        QtScheduler scheduler;
        VirtualDock dock(scheduler, clock, temp.filePath("pen"), 100);
        QSignalSpy loader(&dock.loader, &PenLoader::ProgressStatus);
        QSignalSpy status(&dock.link, &PenLink::TransferStatus);
        dock.loader.setPort(1);
        dock.link.SetProperty(PenLink::Port, qint16(1));
        dock.loader.WakeUp();
        // Nothing may be emitted from inside the call: the signals need the event loop, which
        // first runs in the wait below.
        QVERIFY(loader.isEmpty());
        QTRY_VERIFY_WITH_TIMEOUT(loader.size() == 2, 2000);
        QVERIFY(loader.last().at(3).toString().contains("COMPLETE"));
        QString folder = temp.path();
        QCOMPARE(dock.link.ReceiveFiles(1, folder, "&&&&&&"), qint16(1));
        // wait() sees only signals that come after it starts. That holds because the status is
        // sent from a timer and not from within ReceiveFiles.
        QVERIFY(status.wait(2000));
        QCOMPARE(status.last().at(0).value<qint16>(), qint16(1000));
        QVERIFY(QFile::exists(temp.filePath("PLDATA.OPL")));
    }

    // The state folder ------------------------------------------------------------------------

    void firstRunCreatesASamplePen() {
        Bench bench;
        const PenState& pen = bench.dock.pen.state();
        // Building the dock is enough to create the pen and save it; no call to the link or the
        // loader is needed.
        QVERIFY(QFile::exists(bench.folder + "/pen.json"));
        QCOMPARE(pen.port, qint16(1));
        QCOMPARE(pen.battery, QString("3.95"));
        QVERIFY(pen.records.size() >= 20 && pen.records.size() <= 40);
        QCOMPARE(pen.faults, PenFaults());
    }

    void changesOfTheToolReachARunningPen() {
        Bench bench;
        bench.setPorts(1);
        // The dock has already loaded its state by now, so the new type shows up only if the query
        // reads the file again.
        bench.changeState([](PenState& pen) { pen.type = "XAQ"; });
        bench.dock.loader.QueryOsVersion();
        bench.time.runUntilIdle();
        QVERIFY(bench.events.back().text.startsWith("XAQ"));
    }

    void damagedStateStartsAfresh_data() {
        QTest::addColumn<QByteArray>("content");
        QTest::newRow("not JSON") << QByteArray("{ this is not");
        QTest::newRow("array") << QByteArray("[1, 2]");
        // This one is valid JSON, but an ID of two characters makes the state as unusable as
        // broken text.
        QTest::newRow("bad ID") << QByteArray(R"({"type":"LBB","id":"12"})");
        QTest::newRow("empty") << QByteArray();
    }
    void damagedStateStartsAfresh() {
        QFETCH(QByteArray, content);
        Bench bench;
        bench.setPorts(1);
        bench.wake();
        // The state is damaged after the wake-up, and the receive below still succeeds: being
        // awake does not get lost with the file.
        writeFile(bench.folder + "/pen.json", content);
        // The expected warning has to be announced before the call that causes it, and the test
        // fails if it never comes.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("skadet.*ny penn"));
        QCOMPARE(bench.receive(), qint16(1));
        bench.time.runUntilIdle();
        QCOMPARE(bench.events.back().status, 1000);
        QVERIFY(readFile(bench.dataFile()).startsWith("0001i"));
        // The damaged file is set aside under a new name with its content unchanged, and a fresh
        // sample pen of 30 records is saved in its place.
        QCOMPARE(readFile(bench.folder + "/pen.json.skadet"), content);
        QVERIFY(PenStore(bench.folder).load(bench.time.localNow()).records.size() == 30);
    }

    void unusableStateFolderKeepsThePenInMemory() {
        QTemporaryDir temp;
        const QString fileAsFolder = temp.filePath("pen");
        // A plain file where the folder should be stops it from being created even for root, whom
        // access rights would not hold back.
        writeFile(fileAsFolder, "a file where the folder should be");
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("ikke en mappe"));
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("kan ikke opprette"));
        Bench bench(1.0, fileAsFolder);
        bench.setPorts(1);
        bench.wake();
        writeFile("OK.txt", "OK\r\n");
        QCOMPARE(bench.dock.link.SendFiles({QString(), "OK.txt"}, "&&&&&&"), qint16(1));
        bench.time.runUntilIdle();
        // Reading the state again must not bring back a new sample pen: with nothing on disk, the
        // emptied pen in memory is the one that counts.
        QVERIFY(bench.dock.pen.reload().records.isEmpty());
        QCOMPARE(bench.receive(), qint16(1));
        bench.time.runUntilIdle();
        QVERIFY(!QFile::exists(bench.dataFile()));
        QCOMPARE(readFile(fileAsFolder), QByteArray("a file where the folder should be"));
    }

    // Images ----------------------------------------------------------------------------------

    void sampleImagesAreValid_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("program");
        QTest::newRow("LBB OS") << "LBBV0237.S32" << false;
        QTest::newRow("XBQ OS") << "XBQV0205.S32" << false;
        QTest::newRow("LBB program") << "KVTIDR.S32" << true;
        QTest::newRow("XBQ program") << "KVTOSE2.S32" << true;
    }
    void sampleImagesAreValid() {
        QFETCH(QString, name);
        QFETCH(bool, program);
        const QByteArray image = sampleImage(name);
        const ImageCheck check = checkImageText(image);
        QVERIFY2(check.ok, qPrintable(check.error));
        QVERIFY(check.records >= 24);
        // A program image holds the ID's placeholder exactly once, so stamping the first match
        // stamps the right one. An operating system image has none and is known by its file name
        // instead.
        QCOMPARE(image.count("39393939"), program ? 1 : 0);
        QCOMPARE(check.penId.has_value(), program);
        QCOMPARE(osImageFromFileName(name).has_value(), !program);
        if (program) {
            QCOMPARE(*check.penId, QString("9999"));
            // Stamping changes data inside a record, so the image stays valid only because the
            // checksum is computed anew.
            const ImageCheck stampedCheck = checkImageText(stamped(image, "1234"));
            QVERIFY2(stampedCheck.ok, qPrintable(stampedCheck.error));
            QCOMPARE(*stampedCheck.penId, QString("1234"));
        }
    }

    void recordChecks_data() {
        QTest::addColumn<QByteArray>("line");
        QTest::addColumn<bool>("valid");
        // The bytes 07 00 00 39 39 39 39 add up to 235, and 255 - 235 = 20, which is the 14 at the
        // end.
        QTest::newRow("placeholder") << QByteArray("S10700003939393914") << true;
        QTest::newRow("stamped 0042") << QByteArray("S10700003030343232") << true;
        QTest::newRow("checksum below 16") << QByteArray("S107000B383939390A") << true;
        // The record type must be a capital S, while the hex digits may be of either case, as the
        // next row shows.
        QTest::newRow("small letters") << QByteArray("s107000b383939390a") << false;
        QTest::newRow("lower-case hex") << QByteArray("S107000b383939390a") << true;
        QTest::newRow("wrong checksum") << QByteArray("S10700003939393915") << false;
        QTest::newRow("built") << srecordLine(3, 0x12345678, "ID=0007") << true;
    }
    void recordChecks() {
        QFETCH(QByteArray, line);
        QFETCH(bool, valid);
        // The line is checked as a whole image: one data record passes without a line end and
        // without a terminating record.
        QCOMPARE(checkImageText(line).ok, valid);
    }

    void osImageNames_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("typeAndVersion");
        // The folder is ignored, and four digits become a version with a point in the middle:
        // V0237 gives V02.37. The case of the name does not matter, but the extension must be S32.
        QTest::newRow("LBB") << "/x/LBBV0237.S32"
                             << "LBB V02.37";
        QTest::newRow("XBQ small") << "xbqv0205.s32"
                                   << "XBQ V02.05";
        QTest::newRow("program") << "KVTIDR.S32"
                                 << "";
        QTest::newRow("stamped copy") << "temp.s32"
                                      << "";
        QTest::newRow("other extension") << "LBBV0237.S19"
                                         << "";
    }
    void osImageNames() {
        QFETCH(QString, name);
        QFETCH(QString, typeAndVersion);
        const auto os = osImageFromFileName(name);
        QCOMPARE(os ? os->type + u' ' + os->version : QString(), typeAndVersion);
    }

private:
    // One folder serves the whole run and is removed with the test object; by then cleanup() has
    // made previousFolder_ current again, so the process is not left in a deleted folder.
    QTemporaryDir workFolder_;
    QString previousFolder_;
};

VELKAR_TEST_MAIN(TestVirtualPen)
#include "test_virtual_pen.moc"
