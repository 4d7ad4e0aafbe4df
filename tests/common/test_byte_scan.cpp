#include "common/ByteScan.h"
#include "common/GatheredWrite.h"
#include "common/SystemReason.h"
#include "tests/support/SmallDisk.h"
#include "tests/support/TestMain.h"

#include <QDir>
#include <QTemporaryDir>

#include <algorithm>

#include <cerrno>
#include <cstring>
#include <optional>

#include <thread>

#include <signal.h>
#include <sys/time.h>
#include <unistd.h>

using namespace velkar;
using namespace velkar::test;

namespace {

// `size` bytes of 'a' with `mark` at the places given.
QByteArray stretch(int size, const QList<int>& at, char mark = '\r') {
    QByteArray bytes(size, 'a');
    for (const int place : at)
        bytes[place] = mark;
    return bytes;
}

// Bit i set where the byte at `at` + i is `c`, for `bytes` bytes: the bits that the scanners
// must give, worked out plainly.
quint64 expectedMask(const char* at, qsizetype bytes, char c) {
    quint64 bits = 0;
    for (qsizetype i = 0; i < bytes; ++i) {
        if (at[i] == c)
            bits |= quint64(1) << i;
    }
    return bits;
}

// The CR LF rule worked out plainly: each CR followed by an LF, each LF preceded by a CR.
bool expectedCrLfPairs(QByteArrayView bytes) {
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        if (bytes[i] == '\r' && (i + 1 == bytes.size() || bytes[i + 1] != '\n'))
            return false;
        if (bytes[i] == '\n' && (i == 0 || bytes[i - 1] != '\r'))
            return false;
    }
    return true;
}

// `size` bytes in which no stretch repeats soon: a piece written from the wrong place shows.
QByteArray patterned(qsizetype size) {
    QByteArray bytes(size, Qt::Uninitialized);
    for (qsizetype i = 0; i < size; ++i)
        bytes[i] = char(i * 7 + i / 251);
    return bytes;
}

QList<QByteArray> manyPieces(int count) {
    QList<QByteArray> pieces;
    for (int i = 0; i < count; ++i)
        pieces.append(QByteArray(i % 7, char('a' + i % 26))); // every seventh one is empty
    return pieces;
}

} // namespace

class TestByteScan : public QObject {
    Q_OBJECT
private slots:
    // Every scanner on one stretch, starting at `offset` bytes into a buffer so that the start
    // lies off any alignment: the finder hands out exactly the places of `sought`, the block
    // masks (fast and byte by byte) agree with the plain count at every start, and the CR LF
    // check (fast and byte by byte) agrees with the plain rule on every tail of the stretch.
    void scanning_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<int>("offset");
        QTest::addColumn<char>("sought");
        QTest::addColumn<QList<int>>("found");
        QTest::addColumn<bool>("crLfPairs");

        QTest::newRow("at byte 0") << stretch(100, {0}) << 0 << '\r' << QList<int>{0} << false;
        QTest::newRow("at 15 and 16, a step's edge")
            << stretch(100, {15, 16}) << 0 << '\r' << QList<int>{15, 16} << false;
        QTest::newRow("at 63 and 64, a chunk's edge")
            << stretch(200, {63, 64}) << 0 << '\r' << QList<int>{63, 64} << false;
        QTest::newRow("at the last byte, after whole chunks")
            << stretch(192, {191}) << 0 << '\r' << QList<int>{191} << false;
        QTest::newRow("at the last byte, in a short tail")
            << stretch(130, {129}) << 0 << '\r' << QList<int>{129} << false;
        QTest::newRow("none") << stretch(300, {}) << 0 << '\r' << QList<int>{} << true;
        QList<int> everyPlace;
        for (int i = 0; i < 150; ++i)
            everyPlace.append(i);
        QTest::newRow("all bytes") << QByteArray(150, '\r') << 0 << '\r' << everyPlace << false;
        QTest::newRow("empty") << QByteArray() << 0 << '\r' << QList<int>{} << true;
        QTest::newRow("shorter than a step")
            << stretch(9, {2, 8}) << 0 << '\r' << QList<int>{2, 8} << false;
        QTest::newRow("exactly one step")
            << stretch(16, {15}) << 0 << '\r' << QList<int>{15} << false;
        QTest::newRow("unaligned start by 1") << stretch(130, {0, 15, 16, 63, 64, 129}) << 1 << '\r'
                                              << QList<int>{0, 15, 16, 63, 64, 129} << false;
        QTest::newRow("unaligned start by 7") << stretch(130, {0, 15, 16, 63, 64, 129}) << 7 << '\r'
                                              << QList<int>{0, 15, 16, 63, 64, 129} << false;
        QTest::newRow("another byte value")
            << stretch(140, {0, 64, 139}, '9') << 3 << '9' << QList<int>{0, 64, 139} << true;

        // CR LF: the pair across a step's and a chunk's edge, and every way to break it.
        const QByteArray lines = QByteArray("0123456789abcd\r\n").repeated(6);
        QTest::newRow("CR LF lines") << lines << 0 << '\n'
                                     << QList<int>{15, 31, 47, 63, 79, 95} << true;
        QByteArray acrossEdges = stretch(130, {15, 63});
        acrossEdges[16] = '\n';
        acrossEdges[64] = '\n';
        QTest::newRow("CR LF across a step and a chunk edge") << acrossEdges << 5 << '\n'
                                                              << QList<int>{16, 64} << true;
        QByteArray loneLf = lines;
        loneLf[0] = '\n';
        QTest::newRow("LF at byte 0") << loneLf << 0 << '\n'
                                      << QList<int>{0, 15, 31, 47, 63, 79, 95} << false;
        QByteArray lfAtEdge = lines;
        lfAtEdge[31] = 'x';
        lfAtEdge[32] = '\n';
        QTest::newRow("LF one byte late, at a step's start")
            << lfAtEdge << 0 << '\n'
            << QList<int>{15, 32, 47, 63, 79, 95} << false;
        QTest::newRow("CR as the last byte")
            << lines + '\r' << 0 << '\r' << QList<int>{14, 30, 46, 62, 78, 94, 96} << false;
        QTest::newRow("LF CR instead of CR LF") << QByteArray("abc\n\rdef").repeated(5) << 0 << '\n'
                                                << QList<int>{3, 11, 19, 27, 35} << false;
    }
    void scanning() {
        QFETCH(QByteArray, bytes);
        QFETCH(int, offset);
        QFETCH(char, sought);
        QFETCH(QList<int>, found);
        QFETCH(bool, crLfPairs);

        const QByteArray buffer = QByteArray(offset, '-') + bytes;
        const char* const begin = buffer.constData() + offset;
        const char* const end = begin + bytes.size();
        const qsizetype size = bytes.size();

        // The finder, asked at every byte and in jumps longer than a chunk.
        for (const qsizetype jump : {1, 70}) {
            byteScan::ByteFinder finder(begin, end, sought);
            for (qsizetype from = 0; from < size; from += jump) {
                const auto first = std::find_if(found.cbegin(), found.cend(),
                                                [&](int place) { return place >= from; });
                const char* expected = first == found.cend() ? nullptr : begin + *first;
                QVERIFY2(finder.next(begin + from) == expected,
                         qPrintable(QStringLiteral("from %1, jump %2").arg(from).arg(jump)));
            }
        }

        for (qsizetype at = 0; at < size; ++at) {
            const char* const block = begin + at;
            const qsizetype rest = size - at;
            QCOMPARE(byteScan::maskPortable(block, std::min<qsizetype>(rest, 64), sought),
                     expectedMask(block, std::min<qsizetype>(rest, 64), sought));
            if (rest >= 16) {
                const quint64 here = expectedMask(block, 16, sought);
                QCOMPARE(byteScan::mask16(block, sought), quint32(here));
                QCOMPARE(byteScan::mask16Either(block, sought, '\n'),
                         quint32(here | expectedMask(block, 16, '\n')));
            }
            if (rest >= 17) {
                for (const char second : {sought, '\n'}) {
                    QCOMPARE(byteScan::mask16Pair(block, sought, second),
                             quint32(expectedMask(block, 16, sought) &
                                     expectedMask(block + 1, 16, second)));
                }
            }
            if (rest >= 64)
                QCOMPARE(byteScan::mask64(block, sought), expectedMask(block, 64, sought));
        }

        QCOMPARE(byteScan::crLfPairsOnly(QByteArrayView(begin, end)), crLfPairs);
        for (qsizetype at = 0; at <= size; ++at) {
            const QByteArrayView tail(begin + at, end);
            const bool expected = expectedCrLfPairs(tail);
            QVERIFY2(byteScan::crLfPairsOnly(tail) == expected, qPrintable(QString::number(at)));
            QVERIFY2(byteScan::crLfPairsOnlyPortable(tail) == expected,
                     qPrintable(QString::number(at)));
        }
    }

    // Pieces written after what the file already holds, read back whole; on a full disk the
    // write gives the system's reason and the file holds a true beginning of the pieces.
    void gatheredWrite_data() {
        QTest::addColumn<QList<QByteArray>>("pieces");
        QTest::addColumn<bool>("smallDisk");

        QTest::newRow("no pieces") << QList<QByteArray>{} << false;
        QTest::newRow("empty pieces only") << QList<QByteArray>{{}, {}, {}} << false;
        QTest::newRow("empty pieces between others")
            << QList<QByteArray>{"ab", {}, "c", {}, {}, "\r\n", {}} << false;
        QTest::newRow("one huge piece") << QList<QByteArray>{patterned(48 * 1024 * 1024)} << false;
        QTest::newRow("more than 1024 pieces") << manyPieces(3000) << false;
        QList<QByteArray> emptyWrite(kPiecesPerGatheredWrite);
        emptyWrite.front() = "first";
        emptyWrite.append(QList<QByteArray>(kPiecesPerGatheredWrite));
        emptyWrite.append("last");
        QTest::newRow("a whole write of empty pieces") << emptyWrite << false;
        QTest::newRow("more than a full disk takes")
            << QList<QByteArray>(200, QByteArray(1000, 'x')) + manyPieces(2000) << true;
    }
    void gatheredWrite() {
        QFETCH(QList<QByteArray>, pieces);
        QFETCH(bool, smallDisk);

        QTemporaryDir root;
        QVERIFY(root.isValid());
        std::optional<SmallDisk> disk;
        QString folder = root.path();
        if (smallDisk) {
            folder = root.filePath(QStringLiteral("disk"));
            disk.emplace(folder);
            if (!disk->error.isEmpty())
                QSKIP(qPrintable(QStringLiteral("No small disk (mount -t tmpfs needs root): ") +
                                 disk->error));
        }
        const QString path = folder + QStringLiteral("/log");
        const QByteArray before = "already there\r\n";
        QByteArray whole = before;
        QList<QByteArrayView> views;
        for (const QByteArray& piece : pieces) {
            whole += piece;
            views.append(piece);
        }
        QString reason;
        {
            QFile seed(path);
            QVERIFY(seed.open(QIODevice::WriteOnly));
            QCOMPARE(seed.write(before), before.size());
        }
        {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Unbuffered));
            reason = writeGathered(file, views);
        }
        QFile back(path);
        QVERIFY(back.open(QIODevice::ReadOnly));
        const QByteArray written = back.readAll();
        back.close();
        if (smallDisk) {
            QCOMPARE(reason, systemReason(ENOSPC));
            QVERIFY(written.size() > before.size());
            QVERIFY(written.size() < whole.size());
            QVERIFY(whole.startsWith(written));
        } else {
            QCOMPARE(reason, QString());
            QCOMPARE(written.size(), whole.size());
            QVERIFY(written == whole);
        }
    }

    // Writes cut short and interrupted: a pipe, which takes at most its buffer's size at a time,
    // and a timer signal without restart every 100 µs while the writer waits on it. What comes
    // out of the pipe is every byte of the pieces, in order.
    void gatheredWriteCutShortAndInterrupted() {
        int ends[2];
        QCOMPARE(::pipe(ends), 0);
        QByteArray received;
        // The reader does not take the signal: it is meant for the writer.
        sigset_t alarm;
        sigemptyset(&alarm);
        sigaddset(&alarm, SIGALRM);
        pthread_sigmask(SIG_BLOCK, &alarm, nullptr);
        std::thread reader([&] {
            char buffer[4096];
            for (ssize_t got; (got = ::read(ends[0], buffer, sizeof buffer)) != 0;) {
                if (got > 0)
                    received.append(buffer, got);
                else if (errno != EINTR)
                    return;
            }
        });
        pthread_sigmask(SIG_UNBLOCK, &alarm, nullptr);

        struct sigaction ignore = {};
        ignore.sa_handler = [](int) {
        };
        sigemptyset(&ignore.sa_mask);
        ignore.sa_flags = 0; // no SA_RESTART: a blocked write returns early
        struct sigaction before = {};
        sigaction(SIGALRM, &ignore, &before);
        const itimerval every{{0, 100}, {0, 100}};
        setitimer(ITIMER_REAL, &every, nullptr);

        QList<QByteArray> pieces = manyPieces(20000);
        pieces.append(patterned(3 * 1024 * 1024)); // one piece many times the pipe's buffer
        pieces.append(manyPieces(20000));
        QByteArray whole;
        QList<QByteArrayView> views;
        for (const QByteArray& piece : pieces) {
            whole += piece;
            views.append(piece);
        }
        QString reason;
        {
            QFile pipe;
            QVERIFY(pipe.open(ends[1], QIODevice::WriteOnly | QIODevice::Unbuffered));
            reason = writeGathered(pipe, views);
        }
        const itimerval stop{};
        setitimer(ITIMER_REAL, &stop, nullptr);
        sigaction(SIGALRM, &before, nullptr);
        ::close(ends[1]);
        reader.join();
        ::close(ends[0]);

        QCOMPARE(reason, QString());
        QCOMPARE(received.size(), whole.size());
        QVERIFY(received == whole);
    }
};

VELKAR_TEST_MAIN(TestByteScan)
#include "test_byte_scan.moc"
