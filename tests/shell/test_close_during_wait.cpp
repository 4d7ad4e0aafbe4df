// Closing the window while a long operation waits: the program, run as a process of its own,
// saves the window's place and ends within a second; a received file left in the data folder
// stays as it was.
#include "tests/shell/ProgramChild.h"
#include "tests/support/TestMain.h"

using namespace velkar::test;

namespace {

const QString kSection = QStringLiteral("frmDataInn");
const QByteArray kLeftover = "0042 3.9\r\n12345678\r\n";

} // namespace

class TestCloseDuringWait : public QObject {
    Q_OBJECT
private slots:
    void closeEndsTheProgramWithinASecond_data() {
        QTest::addColumn<QByteArray>("command"); // empty: closed while idle
        QTest::addColumn<QString>("waiting");    // the fetch status while it waits, or empty
        QTest::newRow("idle") << QByteArray() << QString();
        QTest::newRow("fetch, waking the pen") << QByteArray("fetch") << "Vekker OPL";
        // The fetch's status text shows the virtual pen's mark while no fetch runs.
        QTest::newRow("program transfer, finding the pen type")
            << QByteArray("transfer") << "Virtuell penn";
    }
    void closeEndsTheProgramWithinASecond() {
        QFETCH(QByteArray, command);
        QFETCH(QString, waiting);
        ChildHome home;
        // A dock on a port where no pen answers: the wake-up wait runs its 5 s, the type
        // detection its 10 s.
        home.store(QStringLiteral("DataPenner"), QStringLiteral("OPLPort"), QStringLiteral("2"));
        home.store(kSection, QStringLiteral("ZLMMappe"), home.path(QStringLiteral("data")));
        home.store(kSection, QStringLiteral("Left"), QStringLiteral("1440"));
        home.store(kSection, QStringLiteral("Top"), QStringLiteral("720"));
        // A received file that an earlier fetch did not get to name.
        const QString received = home.path(QStringLiteral("data/PLDATA.OPL"));
        {
            QFile file(received);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(kLeftover);
        }

        ProgramChild child(QStringLiteral(PROGRAM_CHILD), home.environment());
        QVERIFY(child.started());
        QVERIFY(child.waitForLine(QStringLiteral("SHOWN")));
        if (!command.isEmpty()) {
            child.send(command);
            QVERIFY2(child.waitUntilWaiting(waiting), "the operation never started waiting");
        }
        // The place the window is closed at is the one stored by the unload step.
        home.store(kSection, QStringLiteral("Left"), QStringLiteral("0"));
        home.store(kSection, QStringLiteral("Top"), QStringLiteral("0"));

        child.send("close");
        const qint64 ms = child.msUntilExit(3000);
        QVERIFY2(ms >= 0, "the program still runs 3 s after its window was closed");
        QVERIFY2(ms < 1000, qPrintable(QStringLiteral("ended %1 ms after the close").arg(ms)));
        QCOMPARE(child.process().exitStatus(), QProcess::NormalExit);
        QCOMPARE(child.process().exitCode(), 0);

        QCOMPARE(home.stored(kSection, QStringLiteral("Left")), QStringLiteral("1440"));
        QCOMPARE(home.stored(kSection, QStringLiteral("Top")), QStringLiteral("720"));
        QFile file(received);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), kLeftover);
    }
};

VELKAR_TEST_MAIN(TestCloseDuringWait)
#include "test_close_during_wait.moc"
