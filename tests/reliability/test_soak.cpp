// A thousand fetches in a row on virtual time, the virtual pen refilled before each: every
// fetch leaves a file of its own and a log entry, and the program's memory does not grow.
#include "collect/FinalName.h"
#include "tests/reliability/PenRig.h"
#include "tests/support/TestMain.h"

#include <cstdio>
#include <malloc.h>

using namespace velkar;
using namespace velkar::test;

namespace {

constexpr int kFetches = 1000;
constexpr int kScansPerFetch = 20;

// The resident set size of this process in KiB, from /proc/self/status.
qint64 residentKiB() {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong();
    }
    return -1;
}

// AddressSanitizer holds freed memory back in its quarantine, so memory figures say nothing there.
constexpr bool kMemoryIsMeaningful =
#if defined(__SANITIZE_ADDRESS__)
    false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
    false;
#else
    true;
#endif
#else
    true;
#endif

// The allocator's per-thread caches and fast bins keep freed blocks counted as in use, which moves
// the heap figure by tens of KiB at random; ctest starts this test with both turned off
// (GLIBC_TUNABLES), and then the figure is exact to a few hundred bytes.
bool heapFigureIsExact() {
    return qEnvironmentVariable("GLIBC_TUNABLES").contains(QLatin1String("tcache_count=0"));
}

} // namespace

class TestSoak : public QObject {
    Q_OBJECT
private slots:
    void thousandFetches() {
        PenRig rig;
        CurrentFolder cwd(rig.workFolder());
        rig.load();
        QDir data(rig.dataFolder());
        qsizetype logSize = 0;
        qint64 afterTenth = 0;
        size_t heapAfterTenth = 0;
        qint64 afterLast = 0;
        size_t heapAfterLast = 0;
        for (int fetch = 1; fetch <= kFetches; ++fetch) {
            QStringList scans;
            rig.setPen([&](PenState& pen) {
                emptyPen(pen);
                addScans(pen, kScansPerFetch, rig.dock.pen.penNow());
                scans = pen.records;
            });
            rig.base.dialogs.shown.clear();
            rig.delivered.clear();
            const QString name =
                finalDataFileName(rig.base.time.localNow(), QStringLiteral("0001"));

            rig.window->OPL->click();

            QCOMPARE(rig.messageHeads(), QStringList{QStringLiteral("Data fra penn er hentet.")});
            rig.checkGivenBack();
            QVERIFY(rig.dock.pen.reload().records.isEmpty());
            // One new file under a name of its own, holding what the pen delivered, and every
            // scan in it and in the log's new entry.
            QCOMPARE(data.entryList(QDir::Files).size(), fetch + 1); // and OPL.log
            QCOMPARE(rig.delivered.size(), 1);
            const QByteArray file = readAll(data.filePath(name));
            QCOMPARE(file, rig.delivered.first());
            QFile log(rig.logPath());
            QVERIFY(log.open(QIODevice::ReadOnly));
            QVERIFY(log.size() > logSize);
            QVERIFY(log.seek(logSize));
            const QByteArray entry = log.readAll();
            logSize = log.size();
            QVERIFY(entry.startsWith("\r\n"));
            QCOMPARE(entry.count("  --------------------------\r\n"), 1);
            for (const QString& scan : scans) {
                QVERIFY2(file.contains(scan.toLatin1() + "\r\n"), qPrintable(scan));
                QVERIFY2(entry.contains(scan.toLatin1() + "\r\n"), qPrintable(scan));
            }
            // Both figures are taken at the same point of a fetch, with the same locals alive.
            if (fetch == 10) {
                afterTenth = residentKiB();
                heapAfterTenth = mallinfo2().uordblks;
            } else if (fetch == kFetches) {
                afterLast = residentKiB();
                heapAfterLast = mallinfo2().uordblks;
            }
        }
        std::printf("RSS after fetch 10: %lld KiB, after fetch %d: %lld KiB (%+lld KiB)\n"
                    "heap in use after fetch 10: %zu B, after fetch %d: %zu B (%+lld B)\n",
                    static_cast<long long>(afterTenth), kFetches, static_cast<long long>(afterLast),
                    static_cast<long long>(afterLast - afterTenth), heapAfterTenth, kFetches,
                    heapAfterLast, static_cast<long long>(heapAfterLast - heapAfterTenth));
        std::fflush(stdout);

        QCOMPARE(readAll(rig.logPath()).count("  --------------------------\r\n"), kFetches);
        if (kMemoryIsMeaningful) {
            // The heap is the exact measure: a single block kept per fetch adds at least 32 KiB
            // here. RSS also moves with pages of the libraries and of the allocator's free lists
            // that are touched late.
            if (heapFigureIsExact())
                QVERIFY2(heapAfterLast < heapAfterTenth + 16 * 1024,
                         "the heap grows with the fetches");
            else
                std::printf("heap figure not checked: run through ctest for an exact one\n");
            QVERIFY2(afterLast - afterTenth < 4 * 1024, "memory grows with the fetches");
        }
    }
};

VELKAR_TEST_MAIN(TestSoak)
#include "test_soak.moc"
