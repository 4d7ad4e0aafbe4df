/*
 * Exercises small helpers: system reasons put into Norwegian, per-port locks, number reading and
 * writing, folder paths, Windows-1252 text, virtual time and the real event pump. The table tests
 * come in pairs: a slot ending in _data fills named rows, and Qt Test runs the slot of the same
 * name once for each row, handing over the columns through QFETCH. The other tests build what they
 * need on the stack or in a temporary folder. One of them switches the process-wide C locale and
 * must put it back before its first check, since a failing check leaves the slot at once.
 */
#include "common/Clock.h"
#include "common/Cp1252.h"
#include "common/EventPump.h"
#include "common/FetchLock.h"
#include "common/FolderPath.h"
#include "common/LeadingNumber.h"
#include "common/NumberText.h"
#include "common/SystemReason.h"
#include "common/VirtualTime.h"
#include "tests/support/TestMain.h"

#include <QDir>
#include <QFileInfo>

#include <QTemporaryDir>
#include <QTimer>
#include <cerrno>
#include <clocale>
#include <cstring>

#include <ctime>

using namespace velkar;

namespace {

// Processor time used by the whole process, in seconds: 2 s and 500000000 ns give 2.5. Time spent
// asleep adds nothing, so the difference between two calls tells a sleeping wait from a spinning
// one.
double processCpuSeconds() {
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return ts.tv_sec + ts.tv_nsec / 1e9;
}

// Creates an empty file, or empties one that exists; the destructor closes it. A failing QVERIFY
// leaves just this helper, so the calling test runs on with the failure recorded.
void touch(const QString& path) {
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
}

} // namespace

class TestCommon : public QObject {
    Q_OBJECT
private slots:
    // The reasons the system gives read in Norwegian, known by their error number: in the text
    // Qt passes on, in the C library's own text in the system's language, in the English text
    // (a text made under another language), and given the number itself.
    void systemReasonsInNorwegian_data() {
        // The errors are given as errno macros, not numbers, because their values differ between
        // systems.
        QTest::addColumn<int>("error");
        QTest::addColumn<QString>("english");
        QTest::addColumn<QString>("norwegian");
        // Qt Test turns a plain string literal in a row into a QString, which is why the text
        // columns must be declared as QString.
        QTest::newRow("full disk") << ENOSPC << "No space left on device"
                                   << "Disken er full";
        QTest::newRow("no access") << EACCES << "Permission denied"
                                   << "Ingen tilgang";
        QTest::newRow("read-only") << EROFS << "Read-only file system"
                                   << "Filsystemet er skrivebeskyttet";
        QTest::newRow("not found") << ENOENT << "No such file or directory"
                                   << "Filen eller mappen finnes ikke";
        QTest::newRow("busy") << EBUSY << "Device or resource busy"
                              << "Enheten er opptatt";
#ifdef EDQUOT // not on Windows
        QTest::newRow("quota") << EDQUOT << "Disk quota exceeded"
                               << "Diskkvoten din er brukt opp";
#endif
        QTest::newRow("not a folder") << ENOTDIR << "Not a directory"
                                      << "Det er ikke en mappe";
        QTest::newRow("a folder") << EISDIR << "Is a directory"
                                  << "Det er en mappe";
        // A reason without a Norwegian wording of its own must pass through unchanged, so both
        // text columns hold what the C library says.
        QTest::newRow("other: the system's text")
            << EXDEV << QString::fromLocal8Bit(std::strerror(EXDEV)).trimmed()
            << QString::fromLocal8Bit(std::strerror(EXDEV)).trimmed();
    }
    void systemReasonsInNorwegian() {
        QFETCH(int, error);
        QFETCH(QString, english);
        QFETCH(QString, norwegian);
        const QString message = QStringLiteral("Filen /data/x kunne ikke skrives: ");
#ifndef Q_OS_WIN // on Windows Qt's texts are those of Windows' own codes (tests/windows)
        // Just the reason at the end may change: "Filen /data/x kunne ikke skrives: No space left
        // on device" becomes "Filen /data/x kunne ikke skrives: Disken er full".
        QCOMPARE(withNorwegianReasons(message + qt_error_string(error)), message + norwegian);
#endif
        QCOMPARE(withNorwegianReasons(message + QString::fromLocal8Bit(std::strerror(error))),
                 message + norwegian);
        QCOMPARE(withNorwegianReasons(message + english), message + norwegian);
        QCOMPARE(systemReason(error), norwegian);
    }

    // The same reasons whatever language the C library speaks: here Norwegian, whose texts the
    // program's own differ from ("Filsystem med kun lesetilgang").
    void systemReasonsWhateverTheSystemsLanguage() {
#ifndef LC_MESSAGES
        QSKIP("the C library of Windows has no message language of its own");
#else
        // With a null name setlocale only asks. Its answer lies in storage that a later call may
        // overwrite, so it is copied before the locale is switched.
        const QByteArray before = std::setlocale(LC_MESSAGES, nullptr);
        // A failed setlocale changes nothing, so skipping here leaves no locale to restore.
        if (!std::setlocale(LC_MESSAGES, "nb_NO.UTF-8"))
            QSKIP("the locale nb_NO.UTF-8 is not generated on this machine");
        // Every text is gathered while the C library speaks Norwegian, and the checks wait until
        // the locale is back; a check that failed in between would leave the later tests in
        // Norwegian.
        const QString systemText = QString::fromLocal8Bit(std::strerror(EROFS));
        const QString translated = withNorwegianReasons(QStringLiteral("x: ") + systemText);
        const QString viaQt = withNorwegianReasons(qt_error_string(EBUSY));
        // The C library's "Ikke tilgang" (no access) is no reason in the program's own words.
        const QString own = QStringLiteral("Har ikke tilgang til ZLM Mappen: ") +
                            QString::fromLocal8Bit(std::strerror(EACCES));
        // The sentence itself holds "ikke tilgang" in lower case. A replacement blind to case
        // would spoil its beginning, while only the reason after the colon may change.
        const QString ownTranslated = withNorwegianReasons(own);
        std::setlocale(LC_MESSAGES, before.constData());
        // Proves that the C library did answer in another language; otherwise the checks below
        // would pass on the English text alone.
        QVERIFY2(systemText != QLatin1String("Read-only file system"), qPrintable(systemText));
        QCOMPARE(translated, QStringLiteral("x: Filsystemet er skrivebeskyttet"));
        QCOMPARE(viaQt, QStringLiteral("Enheten er opptatt"));
        QCOMPARE(ownTranslated, QStringLiteral("Har ikke tilgang til ZLM Mappen: Ingen tilgang"));
#endif
    }

    // Each dock has a lock of its own: a fetch on one port never blocks one on another, and a
    // second take of a held one fails (the kernel's lock is per open file, even in one process).
    void portLocksAreOnePerPort() {
        QCOMPARE(QFileInfo(portLockPath(3)).fileName(), QStringLiteral("velkar-port-3.lock"));
        // Three objects, so that threeAgain opens the file of port 3 for itself, as a second fetch
        // would.
        FetchLock three, four, threeAgain;
        QCOMPARE(three.acquire(portLockPath(3)), FetchLock::Outcome::Taken);
        QCOMPARE(four.acquire(portLockPath(4)), FetchLock::Outcome::Taken);
        QCOMPARE(threeAgain.acquire(portLockPath(3)), FetchLock::Outcome::HeldElsewhere);
        three.release();
        // The refused attempt above does not spoil the object: the same threeAgain takes the lock
        // once three has let go.
        QCOMPARE(threeAgain.acquire(portLockPath(3)), FetchLock::Outcome::Taken);
    }

    void leadingNumber_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<double>("value");
        // After the prefix &H the digits are hexadecimal: 1 * 16 + 15 = 31.
        QTest::newRow("hex") << "&H1F" << 31.0;
        QTest::newRow("hex in lower case") << "&h1f" << 31.0;
        QTest::newRow("hex prefix only") << "&h" << 0.0;
        QTest::newRow("blanks around") << " 7 " << 7.0;
        QTest::newRow("exponent E") << "1.5E2" << 150.0;
        // D marks an exponent just as E does: 1 * 10^2 = 100.
        QTest::newRow("exponent D") << "1D2" << 100.0;
        QTest::newRow("exponent d") << "1d2" << 100.0;
        QTest::newRow("stops at letter") << "-3x" << -3.0;
        QTest::newRow("one point only") << "12.5.3" << 12.5;
        QTest::newRow("no number") << "abc" << 0.0;
        QTest::newRow("empty") << "" << 0.0;
        QTest::newRow("blank after sign") << "  - 4" << -4.0;
        // Blanks, tabs and line feeds are skipped even between digits, so "3\t0" is 30 and not 3.
        QTest::newRow("tab inside digits") << "3\t0" << 30.0;
        QTest::newRow("line feed inside") << "1\n2" << 12.0;
        // The comma is no decimal sign here, whatever the locale. Norwegian output of numberText
        // such as "2,5" would therefore read back as 2.
        QTest::newRow("comma stops") << "3,95" << 3.0;
        // An exponent mark without digits after it is dropped, and the 7 read so far stands.
        QTest::newRow("exponent without digits") << "7E" << 7.0;
        QTest::newRow("signed exponent") << "25e-1x" << 2.5;
        QTest::newRow("leading point") << ".5" << 0.5;
        QTest::newRow("sign alone") << "-" << 0.0;
        QTest::newRow("plus sign") << "+12" << 12.0;
        QTest::newRow("hex stops at non-hex") << "&Hffz" << 255.0;
        QTest::newRow("leading zeros") << "07" << 7.0;
    }
    void leadingNumber() {
        QFETCH(QString, text);
        QFETCH(double, value);
        // The slot's own name hides the function inside this class, so the namespace must be
        // written out; numberText below needs the same.
        QCOMPARE(velkar::leadingNumber(text), value);
    }

    void numberText_data() {
        QTest::addColumn<double>("value");
        QTest::addColumn<QString>("norwegian");
        QTest::addColumn<QString>("english");
        QTest::newRow("whole") << 7.0 << "7"
                               << "7";
        // A locale normally groups digits, giving 1,234,567 in English; the helper has to leave
        // that out.
        QTest::newRow("no grouping") << 1234567.0 << "1234567"
                                     << "1234567";
        // The Norwegian locale's own minus sign is U+2212, but a plain hyphen is expected in both
        // languages.
        QTest::newRow("negative") << -60.0 << "-60"
                                  << "-60";
        QTest::newRow("fraction") << 2.5 << "2,5"
                                  << "2.5";
        QTest::newRow("negative fraction") << -0.25 << "-0,25"
                                           << "-0.25";
    }
    void numberText() {
        QFETCH(double, value);
        QFETCH(QString, norwegian);
        QFETCH(QString, english);
        QCOMPARE(velkar::numberText(value, QLocale(QLocale::NorwegianBokmal)), norwegian);
        QCOMPARE(velkar::numberText(value, QLocale(QLocale::English)), english);
        QCOMPARE(velkar::numberText(value), norwegian); // the user's locale by default
    }

    void folderPaths() {
        QCOMPARE(withTrailingSeparator(QStringLiteral("/srv/data")), QStringLiteral("/srv/data/"));
        QCOMPARE(withTrailingSeparator(QStringLiteral("/srv/data/")), QStringLiteral("/srv/data/"));
        QCOMPARE(withTrailingSeparator(QStringLiteral("/")), QStringLiteral("/"));
#ifdef Q_OS_WIN
        QCOMPARE(withTrailingSeparator(QString()), QStringLiteral("\\"));
        QCOMPARE(withTrailingSeparator(QStringLiteral("C:\\Data")), QStringLiteral("C:\\Data\\"));
#else
        // An empty path becomes the bare separator, which names the root and not the current
        // folder.
        QCOMPARE(withTrailingSeparator(QString()), QStringLiteral("/"));
#endif
    }

    void caseBlindLookup() {
        QTemporaryDir folder;
        touch(folder.filePath(QStringLiteral("pldata.opl")));
        QDir(folder.path()).mkdir(QStringLiteral("TEMP.S32")); // a folder is no file
        // The answer carries the name as it is on disk, not as it was asked for.
        QCOMPARE(findFileCaseBlind(folder.path(), QStringLiteral("PLDATA.OPL")),
                 folder.filePath(QStringLiteral("pldata.opl")));
        QVERIFY(findFileCaseBlind(folder.path(), QStringLiteral("Temp.s32")).isEmpty());
        QVERIFY(findFileCaseBlind(folder.path(), QStringLiteral("OPL.log")).isEmpty());
        QVERIFY(findFileCaseBlind(folder.filePath(QStringLiteral("missing")), QStringLiteral("x"))
                    .isEmpty());
        // With several case variants the exact name wins (Windows keeps one file for them).
#ifdef Q_OS_WIN
        return;
#endif
        touch(folder.filePath(QStringLiteral("PLDATA.OPL")));
        // Both files now match when case is ignored, so the result must not depend on which one
        // the folder lists first.
        QCOMPARE(findFileCaseBlind(folder.path(), QStringLiteral("PLDATA.OPL")),
                 folder.filePath(QStringLiteral("PLDATA.OPL")));
    }

    void windows1252() {
        // The literal is split before the A because a hex escape swallows every hex digit that
        // follows: "\xE5A" would be one escape. The length 6 counts five escapes and the A.
        const QByteArray bytes("\x80\x99\xE6\xF8\xE5"
                               "A",
                               6);
        // The bytes 80 and 99 tell Windows-1252 from Latin-1, which has control characters there;
        // the three Norwegian letters are the same in both.
        QCOMPARE(fromCp1252(bytes), QString::fromUtf8("€™æøåA"));
    }

    void virtualTimeRunsWorkInOrderAndJumpsToDeadlines() {
        VirtualTimeline time;
        QStringList ran;
        QObject context;
        // The later work is registered first, so the order of running must come from the due
        // times.
        time.after(2, &context, [&] { ran << QStringLiteral("b@%1").arg(time.elapsed()); });
        time.after(1, &context, [&] { ran << QStringLiteral("a@%1").arg(time.elapsed()); });
        {
            // Its context dies before the work falls due. The work must neither run nor use up a
            // pass: the first waitPass below goes straight to a at 1.
            QObject gone;
            time.after(0.5, &gone, [&] { ran << QStringLiteral("dropped"); });
        }
        time.processPending(); // nothing due yet: no time passes
        QCOMPARE(time.elapsed(), 0.0);
        time.waitPass(10); // jumps to the next piece of work, not to the deadline
        QCOMPARE(ran, QStringList{QStringLiteral("a@1")});
        time.waitPass(10);
        QCOMPARE(ran, (QStringList{QStringLiteral("a@1"), QStringLiteral("b@2")}));
        time.waitPass(10); // nothing left: the deadline
        // The argument is a point on the timeline, not a length: after b at 2 the pass ends at 10,
        // not at 12.
        QCOMPARE(time.elapsed(), 10.0);
        time.pause(3); // a pause runs nothing, even what falls due during it
        // Due at 13 + 1 = 14, while the next pause moves the time to 15; the work stays waiting
        // until processPending runs it.
        time.after(1, &context, [&] { ran << QStringLiteral("late"); });
        time.pause(2);
        QCOMPARE(ran.size(), 2);
        time.processPending();
        QCOMPARE(ran.size(), 3);
        // The jumps add up to 10 + 3 + 2 = 15 s, so the timeline's local time began at 13:55:58.
        QCOMPARE(time.localNow(), QDateTime(QDate(2017, 10, 25), QTime(13, 56, 13)));
    }

    // A wait on the real pump sleeps until its deadline or the next event; it does not spin.
    void realWaitCostsNoProcessorTime() {
        RealClock clock;
        QtEventPump pump(clock);
        bool fired = false;
        QTimer::singleShot(150, [&] { fired = true; });
        const double cpuStart = processCpuSeconds();
        const double start = clock.elapsed();
        // A pass may end at any event, so the loop asks again until the timer has fired. The limit
        // of 2 s keeps a lost timer from hanging the test.
        while (!fired && clock.elapsed() - start < 2)
            pump.waitPass(start + 2);
        QVERIFY(fired);
        // Now no timer of the test is pending, so this wait has to end by its deadline.
        const double deadlineStart = clock.elapsed();
        while (clock.elapsed() - deadlineStart < 0.3)
            pump.waitPass(deadlineStart + 0.3);
        const double wall = clock.elapsed() - start;
        const double cpu = processCpuSeconds() - cpuStart;
        // The two waits add up to 0.15 + 0.3 = 0.45 s; the lower bound leaves 10 ms for timer
        // rounding, the upper one leaves room for a busy machine.
        QVERIFY2(wall >= 0.44 && wall < 1.5, qPrintable(QString::number(wall)));
        // A spinning wait would use nearly as much processor time as wall time; at 0.45 s of wall
        // time the limit is 0.045 s.
        QVERIFY2(cpu < 0.1 * wall,
                 qPrintable(QStringLiteral("cpu %1 s of %2 s").arg(cpu).arg(wall)));
    }
};

VELKAR_TEST_MAIN(TestCommon)
#include "test_common.moc"
