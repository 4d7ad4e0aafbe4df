// Two copies of the program at once, as two real processes: a second fetch into the data folder
// or from the dock that a first fetch is using touches nothing and says so; and a first fetch
// that was killed leaves nothing that blocks the next one.
#include "common/Dialogs.h"
#include "core/SettingsStore.h"
#include "devices/virtual/PenStore.h"
#include "tests/reliability/ChildProgram.h"
#include "tests/support/TestFiles.h"
#include "tests/support/TestMain.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

using namespace velkar;
using namespace velkar::test;

namespace {

// The pen's state folder and, for each copy of the program, its settings and data folder. Both
// copies share the user's runtime folder, as two programs of one user do.
class Sandbox {
public:
    Sandbox() {
        QDir().mkpath(pen());
        QDir().mkpath(work());
        PenStore store(pen());
        PenState state = store.load(QDateTime::currentDateTime());
        state.faults = {};
        state.port = 1;
        addScans(state, 5, state.penNow(QDateTime::currentDateTime()));
        store.save(state);
    }

    QString pen() const { return root_.filePath(QStringLiteral("pen")); }
    QString work() const { return root_.filePath(QStringLiteral("work")); }
    QString data(const QString& name) const {
        return root_.filePath(QStringLiteral("data-") + name);
    }
    QStringList penRecords() const {
        return PenStore(pen()).load(QDateTime::currentDateTime()).records;
    }

    // Starts a copy of the program that fetches into data folder `dataName`, or runs the
    // maintenance `action`; it stops at `holdAt` (or runs to the end when empty).
    void start(QProcess& child, const QString& dataName, const QString& holdAt,
               const QString& action = QString()) const {
        const QString config = root_.filePath(QStringLiteral("config-") + dataName);
        QDir().mkpath(data(dataName));
        writeChildSettings(config, data(dataName));
        startChild(child, pen(), config, work(), holdAt, action);
    }
    PenState penState() const { return PenStore(pen()).load(QDateTime::currentDateTime()); }

    // Starts a first copy that stops with the pen's file on its way, holding data folder "a"
    // and the dock.
    void holdFolderAndDock(QProcess& first) const {
        start(first, QStringLiteral("a"), QStringLiteral("receive"));
        QByteArray output;
        QVERIFY2(waitForLine(first, "MARK receive", output), output.constData());
    }

private:
    QTemporaryDir root_;
};

// The lines of the child's output that start with `kind` and a blank, without that start.
QByteArrayList lines(const QByteArray& output, const QByteArray& kind) {
    QByteArrayList found;
    for (const QByteArray& line : output.split('\n')) {
        if (line.startsWith(kind + ' '))
            found << line.mid(kind.size() + 1);
    }
    return found;
}

QByteArrayList messages(const QByteArray& output) {
    return lines(output, "MESSAGE");
}

// Runs a copy of the program to its end; its output.
QByteArray runToTheEnd(QProcess& child) {
    QByteArray output;
    if (!waitForLine(child, "DONE", output) || !child.waitForFinished(5000))
        qWarning("the child did not end: %s", output.constData());
    return output;
}

} // namespace

class TestTwoInstances : public QObject {
    Q_OBJECT
private slots:
    void secondFetchTouchesNothing_data() {
        QTest::addColumn<QString>("secondData"); // the second copy's data folder
        QTest::addColumn<QString>("message");    // <data>: the first copy's data folder
        QTest::newRow("same data folder") << "a"
                                          << "En annen henting pågår i mappen <data>.";
        QTest::newRow("same dock, another data folder") << "b"
                                                        << "En annen henting pågår på port 1.";
    }
    void secondFetchTouchesNothing() {
        QFETCH(QString, secondData);
        QFETCH(QString, message);
        Sandbox box;
        const QStringList penBefore = box.penRecords();

        QProcess first;
        box.holdFolderAndDock(first);
        const QMap<QString, QByteArray> filesA = filesIn(box.data(QStringLiteral("a")));

        QProcess second;
        box.start(second, secondData, QString());
        QByteArray output;
        QVERIFY2(waitForLine(second, "DONE", output), output.constData());
        QVERIFY(second.waitForFinished(5000));
        QCOMPARE(messages(output),
                 QByteArrayList{
                     QString(message).replace(QStringLiteral("<data>"), box.data("a")).toUtf8()});
        QVERIFY2(!output.contains("MARK"), output.constData()); // the pen was not even woken
        QCOMPARE(filesIn(box.data(QStringLiteral("a"))), filesA);
        if (secondData != QLatin1String("a"))
            QVERIFY(filesIn(box.data(secondData)).isEmpty());
        QCOMPARE(box.penRecords(), penBefore);

        // The first copy is killed with its locks held; the next fetch is not blocked by them.
        // The kernel's lock went with the process; the lock file it left names a process of
        // this host that no longer runs, so it is taken over, and the user is told whose it was.
        const qint64 firstId = first.processId();
        first.kill();
        QVERIFY(first.waitForFinished(5000));
        QVERIFY(filesIn(box.data(QStringLiteral("a"))).contains(".velkar-henting.owner"));
        QProcess next;
        box.start(next, QStringLiteral("a"), QString());
        output.clear();
        QVERIFY2(waitForLine(next, "DONE", output), output.constData());
        QVERIFY(next.waitForFinished(5000));
        const QByteArrayList said = messages(output);
        QCOMPARE(said.size(), 2);
        QVERIFY2(said[0].startsWith("En henting som ikke lenger går, hadde latt låsen på mappen") &&
                     said[0].contains(", prosess " + QByteArray::number(firstId) + ","),
                 said[0].constData());
        QVERIFY2(said[1].startsWith("Data fra penn er hentet."), output.constData());
        QVERIFY(box.penRecords().isEmpty());
        const QMap<QString, QByteArray> left = filesIn(box.data(QStringLiteral("a")));
        QVERIFY(!left.contains(".velkar-henting.lock"));
        QVERIFY(!left.contains(".velkar-henting.owner"));
    }

    // The OS-version query and the two transfers wake the pen too: while another copy of the
    // program fetches from the dock they ask the pen nothing, say so with the fetch's message
    // and give the window and the pointer back; once that copy is gone they run.
    void penOperationsWaitForTheDock_data() {
        QTest::addColumn<QString>("action");
        QTest::newRow("OS version") << "--os-version";
        QTest::newRow("OS transfer") << "--os-transfer";
        QTest::newRow("program transfer") << "--program-transfer";
    }
    void penOperationsWaitForTheDock() {
        QFETCH(QString, action);
        Sandbox box;
        const PenState penBefore = box.penState();

        QProcess first;
        box.holdFolderAndDock(first);

        QProcess second;
        box.start(second, QStringLiteral("b"), QString(), action);
        QByteArray output = runToTheEnd(second);
        QCOMPARE(messages(output), QByteArrayList{"En annen henting pågår på port 1."});
        QVERIFY2(lines(output, "LOADER").isEmpty(), output.constData()); // nothing asked
        QCOMPARE(lines(output, "WINDOW"), QByteArrayList{"enabled=1 busy=0"});
        QVERIFY(box.penState() == penBefore);

        // With the fetching copy gone the pen is asked for its type (and, with no image files
        // here, the transfers end there).
        first.kill();
        QVERIFY(first.waitForFinished(5000));
        QProcess next;
        box.start(next, QStringLiteral("b"), QString(), action);
        output = runToTheEnd(next);
        QVERIFY2(
            lines(output, "LOADER").contains((penBefore.type + u' ' + penBefore.version).toUtf8()),
            output.constData());
        QVERIFY(!output.contains("En annen henting"));
        QCOMPARE(lines(output, "WINDOW"), QByteArrayList{"enabled=1 busy=0"});
    }
};

VELKAR_TEST_MAIN(TestTwoInstances)
#include "test_two_instances.moc"
