// The program killed (SIGKILL) at four moments of a fetch, in real time with the virtual pen:
// after every kill each record the pen held is still in the pen or safe in the data folder, and
// the next start and fetch work. The pen is refilled before each run, so a file left behind by a
// killed run meets a pen with new data at the next fetch.
#include "common/Dialogs.h"
#include "devices/virtual/PenStore.h"
#include "shell/SettingsStore.h"
#include "tests/reliability/ChildProgram.h"
#include "tests/support/TestMain.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QProcess>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>

using namespace velkar;
using namespace velkar::test;

namespace {

QSet<QByteArray> linesOfFiles(const QString& folder) {
    QSet<QByteArray> lines;
    for (const QFileInfo& info : QDir(folder).entryInfoList(QDir::Files)) {
        if (info.fileName() == QLatin1String("OPL.log"))
            continue;
        QFile file(info.filePath());
        if (!file.open(QIODevice::ReadOnly))
            continue;
        for (QByteArray line : file.readAll().split('\n'))
            lines.insert(line.endsWith('\r') ? line.chopped(1) : line);
    }
    return lines;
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
        for (const char* moment : {"wake", "receive", "replied", "reading"}) {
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

            const QStringList inPen = box.penRecords();
            const QSet<QByteArray> onDisk = linesOfFiles(box.data());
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
        const QSet<QByteArray> onDisk = linesOfFiles(box.data());
        for (const QString& record : everRecorded)
            QVERIFY2(onDisk.contains(record.toLatin1()), qPrintable(record));
    }
};

VELKAR_TEST_MAIN(TestKill)
#include "test_kill.moc"
