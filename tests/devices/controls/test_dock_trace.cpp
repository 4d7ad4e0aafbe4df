// The dock's trace on a real file system: entries appended whole, the files turned over at their
// size with the oldest gone, and two programs tracing into the same folder at once.
#include "devices/controls/DockTrace.h"
#include "tests/support/TestMain.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

using namespace velkar::dock;

namespace {

// The trace's entries, oldest file first, each file in its order.
QList<QByteArray> entries(const QString& folder, int files) {
    QList<QByteArray> all;
    for (int number = files - 1; number >= 0; --number) {
        QFile file(folder + (number == 0 ? QStringLiteral("/dock.log")
                                         : QStringLiteral("/dock.%1.log").arg(number)));
        if (file.open(QIODevice::ReadOnly))
            all += file.readAll().split('\n');
    }
    all.removeAll(QByteArray());
    return all;
}

const QRegularExpression kEntry(QStringLiteral("^[0-9]+ [0-9]+ [><!#] [ -~]*$"));

} // namespace

class TestDockTrace : public QObject {
    Q_OBJECT
private slots:
    void theFilesTurnOverAtTheirSize() {
        QTemporaryDir dir;
        const QString folder = dir.filePath(QStringLiteral("state/velkar")); // made when needed
        DockTrace trace(folder, 2000, 3);
        for (int number = 0; number < 400; ++number)
            trace.sent("line " + QByteArray::number(number));
        QVERIFY(QFileInfo::exists(folder + QStringLiteral("/dock.2.log")));
        QVERIFY(!QFileInfo::exists(folder + QStringLiteral("/dock.3.log")));
        for (const QString& name : QDir(folder).entryList({QStringLiteral("dock*.log")}))
            QVERIFY2(QFileInfo(folder + u'/' + name).size() < 2000 + 100, qPrintable(name));
        // The newest entries are kept, in order, with no gap; the oldest are gone.
        const QList<QByteArray> kept = entries(folder, 3);
        QVERIFY(kept.size() > 60);
        QVERIFY(kept.last().endsWith(" > line 399"));
        for (qsizetype i = 0; i < kept.size(); ++i)
            QVERIFY(kept[i].endsWith(" > line " + QByteArray::number(400 - kept.size() + i)));
    }

    void entriesAreOneLineOfPlainText() {
        QTemporaryDir dir;
        DockTrace trace(dir.path());
        trace.received("ev 1 1 TransferStatus i2:3\r");
        trace.errorOutput("first\nsecond\n\n");
        trace.note(QByteArray(5000, 'x'));
        const QList<QByteArray> kept = entries(dir.path(), 1);
        QCOMPARE(kept.size(), 4);
        for (const QByteArray& entry : kept)
            QVERIFY2(kEntry.match(QString::fromLatin1(entry)).hasMatch(), entry.constData());
        QVERIFY(kept[0].endsWith(" < ev 1 1 TransferStatus i2:3 "));
        QVERIFY(kept[1].endsWith(" ! first"));
        QVERIFY(kept[2].endsWith(" ! second"));
        QVERIFY(kept[3].endsWith("... (5000 bytes)"));
        QVERIFY(kept[3].size() < 300);
    }

    void nothingIsTracedWithoutAFolder() {
        DockTrace trace;
        trace.sent("call");
        QCOMPARE(trace.currentFile(), QString());
    }

    // Two programs trace into one folder at once, turning the files over as they go: every
    // entry is whole, and each program's entries are all there, once and in order.
    void twoProgramsAtOnce() {
        QTemporaryDir dir;
        // About 130 KB in files of 4 KB: turned over some thirty times, nothing dropped yet.
        constexpr int kCount = 1200;
        constexpr int kFiles = 40;
        QList<QProcess*> writers;
        for (const char* name : {"A", "B"}) {
            auto* writer = new QProcess(this);
            writer->start(QStringLiteral(TRACE_WRITER),
                          {dir.path(), QString::fromLatin1(name), QString::number(kCount),
                           QStringLiteral("4096"), QString::number(kFiles)});
            writers << writer;
        }
        for (QProcess* writer : writers) {
            QVERIFY(writer->waitForFinished(60000));
            QCOMPARE(writer->exitCode(), 0);
        }
        QVERIFY(QFileInfo::exists(dir.filePath(QStringLiteral("dock.1.log")))); // turned over
        QMap<QByteArray, int> next{{"A", 0}, {"B", 0}};
        for (const QByteArray& entry : entries(dir.path(), kFiles)) {
            QVERIFY2(kEntry.match(QString::fromLatin1(entry)).hasMatch(), entry.constData());
            const QList<QByteArray> fields = entry.split(' ');
            QCOMPARE(fields.value(4).toInt(), next[fields.value(3)]++);
        }
        QCOMPARE(next.value("A"), kCount);
        QCOMPARE(next.value("B"), kCount);
    }
};

VELKAR_TEST_MAIN(TestDockTrace)
#include "test_dock_trace.moc"
