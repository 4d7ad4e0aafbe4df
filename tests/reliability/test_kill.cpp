// The program killed (SIGKILL) at five moments of a fetch, in real time with the virtual pen:
// after every kill each record the pen held is still in the pen or safe in the data folder, and
// the next start and fetch work. The pen is refilled before each run, so a file left behind by a
// killed run meets a pen with new data at the next fetch. In the end the downstream program
// gets every record once and whole, and the log holds it once: a file whose receive was never
// proven is set aside, since the pen still holds its records.
#include "common/Dialogs.h"
#include "core/SettingsStore.h"
#include "devices/virtual/PenStore.h"
#include "tests/reliability/ChildProgram.h"
#include "tests/support/TestMain.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

using namespace velkar;
using namespace velkar::test;

namespace {

QList<QByteArray> linesOf(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QList<QByteArray> lines;
    for (QByteArray line : file.readAll().split('\n'))
        lines.append(line.endsWith('\r') ? line.chopped(1) : line);
    return lines;
}

// The lines of the files in `folder` whose names start with `prefix`, but OPL.log's.
QList<QByteArray> linesOfFiles(const QString& folder, const QString& prefix = QString()) {
    QList<QByteArray> lines;
    for (const QFileInfo& info : QDir(folder).entryInfoList(QDir::Files)) {
        if (info.fileName() != QLatin1String("OPL.log") && info.fileName().startsWith(prefix))
            lines += linesOf(info.filePath());
    }
    return lines;
}

// A test-label scan, which the result reader leaves out of the list and the log.
bool leftOut(const QString& record) {
    return record.mid(26, 12) == QLatin1String("121223233434");
}

// A sandbox with the pen's state folder, the data folder, the working folder and the settings
// that point the program at the data folder and the dock's port.
class Sandbox {
public:
    Sandbox() {
        QDir().mkpath(pen());
        QDir().mkpath(data());
        QDir().mkpath(work());
        writeChildSettings(config(), data());
    }

    QString pen() const { return root_.filePath(QStringLiteral("pen")); }
    QString data() const { return root_.filePath(QStringLiteral("data")); }
    QString work() const { return root_.filePath(QStringLiteral("work")); }
    QString config() const { return root_.filePath(QStringLiteral("config")); }

    // Puts `count` new scans into the pen; all records it holds afterwards.
    QStringList refillPen(int count) {
        PenStore store(pen());
        PenState state = store.load(QDateTime::currentDateTime());
        state.faults = {};
        state.port = 1;
        addScans(state, count, state.penNow(QDateTime::currentDateTime()));
        store.save(state);
        return state.records;
    }
    QStringList penRecords() const {
        QFile file(PenStore(pen()).stateFilePath());
        if (!file.open(QIODevice::ReadOnly))
            return {QStringLiteral("<no pen state>")};
        QString reason;
        const std::optional<PenState> state =
            penStateFromJson(QJsonDocument::fromJson(file.readAll()).object(), &reason);
        return state ? state->records : QStringList{QStringLiteral("<damaged: ") + reason + u'>'};
    }

    // Starts the program's stand-in; it stops at `holdAt` (or runs to the end when empty).
    void start(QProcess& child, const QString& holdAt) const {
        startChild(child, pen(), config(), work(), holdAt);
    }

private:
    QTemporaryDir root_;
};

} // namespace

class TestKill : public QObject {
    Q_OBJECT
private slots:
    void killedFetchLosesNothing() {
        Sandbox box;
        QStringList everRecorded;
        QString previous;
        for (const char* moment : {"wake", "receive", "received", "replied", "reading"}) {
            everRecorded << box.refillPen(7);
            everRecorded.removeDuplicates();

            QProcess child;
            box.start(child, QString::fromLatin1(moment));
            QByteArray output;
            QVERIFY2(waitForLine(child, QByteArray("MARK ") + moment, output),
                     (QByteArray("no marker ") + moment + ": " + output).constData());
            child.kill(); // SIGKILL
            QVERIFY(child.waitForFinished(5000));
            QCOMPARE(child.exitStatus(), QProcess::CrashExit);
            // The file of a receive killed before it was proven is set aside by the next fetch.
            QCOMPARE(output.contains("MESSAGE En tidligere henting ble avbrutt før pennen meldte "
                                     "at overføringen var fullført."),
                     previous == QLatin1String("received"));
            previous = QString::fromLatin1(moment);

            const QStringList inPen = box.penRecords();
            const QList<QByteArray> onDisk = linesOfFiles(box.data());
            for (const QString& record : everRecorded)
                QVERIFY2(inPen.contains(record) || onDisk.contains(record.toLatin1()),
                         qPrintable(QStringLiteral("killed at %1, lost: %2").arg(moment, record)));
            qInfo("killed at %s: %lld records in the pen, %lld files in the data folder", moment,
                  static_cast<long long>(inPen.size()),
                  static_cast<long long>(QDir(box.data()).entryList(QDir::Files).size()));
        }

        // The next start and fetch work, and then everything is on disk and the pen is empty.
        everRecorded << box.refillPen(3);
        QProcess child;
        box.start(child, QString());
        QByteArray output;
        QVERIFY2(waitForLine(child, "DONE", output), output.constData());
        QVERIFY(child.waitForFinished(5000));
        QCOMPARE(child.exitCode(), 0);
        QVERIFY2(output.contains("MESSAGE Data fra penn er hentet."), output.constData());
        QCOMPARE(box.penRecords(), QStringList());
        const QList<QByteArray> handedOn = linesOfFiles(box.data(), QStringLiteral("LPO "));
        const QList<QByteArray> logged = linesOf(box.data() + QStringLiteral("/OPL.log"));
        for (const QString& record : everRecorded) {
            QVERIFY2(handedOn.count(record.toLatin1()) == 1, qPrintable(record));
            QVERIFY2(logged.count(record.toLatin1()) == (leftOut(record) ? 0 : 1),
                     qPrintable(record));
        }
        QCOMPARE(QDir(box.data()).entryList({QStringLiteral("PLDATA.OPL.avbrutt *")}).size(), 1);
    }
};

VELKAR_TEST_MAIN(TestKill)
#include "test_kill.moc"
