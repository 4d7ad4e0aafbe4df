// The data folder's locks. The lock file, made by exclusive create, is what keeps a fetch of
// another workstation out of a shared folder: it names its holder, is kept fresh while held and
// is taken over only from a holder that is gone. And many real processes that take and let go
// of either lock at once never hold it two at a time.
#include "common/FetchLock.h"
#include "common/SharedFolderLock.h"
#include "tests/support/TestMain.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QScopeGuard>
#include <QSysInfo>
#include <QTemporaryDir>

#include <memory>
#include <vector>

using namespace velkar;

namespace {

QByteArray holderFile(const QString& host, qint64 pid, qint64 startedMs,
                      const QByteArray& machine = {}) {
    return "velkar-henting\nhost " + host.toUtf8() +
           (machine.isEmpty() ? QByteArray() : "\nmachine " + machine) + "\npid " +
           QByteArray::number(pid) + "\nstarted " + QByteArray::number(startedMs) +
           "\nsince 17.12.2026 08:00:00\ntoken t\n";
}

void writeLockFile(const QString& path, const QByteArray& content, qint64 ageSeconds) {
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(content);
    QVERIFY(file.flush());
    QVERIFY(file.setFileTime(QDateTime::currentDateTime().addSecs(-ageSeconds),
                             QFileDevice::FileModificationTime));
}

QByteArray readAll(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The id of a process that has ended.
qint64 endedProcessId() {
    QProcess process;
    process.start(QStringLiteral(LOCK_CHILD), {});
    if (!process.waitForStarted())
        return 0;
    const qint64 id = process.processId();
    process.waitForFinished();
    return id;
}

} // namespace

class TestFolderLocks : public QObject {
    Q_OBJECT
private slots:
    // A lock file found in the folder: taken over from a holder that is gone, never from one
    // that may still be fetching.
    void lockFileLeftBehind_data() {
        QTest::addColumn<QString>("host"); // "<here>": this computer
        QTest::addColumn<QString>("pid");  // "<ended>", "<self>" or a number
        QTest::addColumn<qint64>("startedMs");
        QTest::addColumn<qint64>("ageSeconds");
        QTest::addColumn<bool>("takenOver");
        const qint64 long_ = 11 * 60;
        QTest::newRow("another workstation, fresh") << "kontor-2"
                                                    << "4711" << qint64(1) << 5LL << false;
        QTest::newRow("another workstation, not rewritten for 11 min")
            << "kontor-2"
            << "4711" << qint64(1) << long_ << true;
        QTest::newRow("this host, the process ended") << "<here>"
                                                      << "<ended>" << qint64(0) << 5LL << true;
        QTest::newRow("this host, its id now another process's")
            << "<here>"
            << "<self>" << qint64(1000) << 5LL << true;
        QTest::newRow("this host, the process runs") << "<here>"
                                                     << "<running>" << qint64(0) << 5LL << false;
        QTest::newRow("this host, this process, no lock of it holds the file")
            << "<here>"
            << "<self>" << qint64(0) << 5LL << true;
        // A PC cloned from the same image: this host's name, another machine id. A process id
        // on that PC says nothing here, so only the file's age counts.
        QTest::newRow("this host's name on another machine, fresh")
            << "<clone>"
            << "<ended>" << qint64(0) << 5LL << false;
        QTest::newRow("cut short (empty), fresh") << ""
                                                  << "" << qint64(0) << 5LL << false;
        QTest::newRow("cut short (empty), old") << ""
                                                << "" << qint64(0) << long_ << true;
    }
    void lockFileLeftBehind() {
        QFETCH(QString, host);
        QFETCH(QString, pid);
        QFETCH(qint64, startedMs);
        QFETCH(qint64, ageSeconds);
        QFETCH(bool, takenOver);
        QTemporaryDir folder;
        const QString path = sharedFolderLockPath(folder.path() + u'/');
        QByteArray machine;
        if (host == QLatin1String("<clone>")) {
            if (QSysInfo::machineUniqueId().isEmpty())
                QSKIP("This system tells no machine id, so two PCs of one name are one here.");
            machine = "a-machine-id-of-another-pc";
        }
        if (host == QLatin1String("<here>") || host == QLatin1String("<clone>"))
            host = QSysInfo::machineHostName();
        qint64 id = pid.toLongLong();
        if (pid == QLatin1String("<ended>"))
            id = endedProcessId();
        if (pid == QLatin1String("<self>"))
            id = QCoreApplication::applicationPid();
        QProcess running;
        if (pid == QLatin1String("<running>")) {
            running.start(QStringLiteral(LOCK_CHILD), {QStringLiteral("wait")});
            QVERIFY(running.waitForStarted());
            id = running.processId();
        }
        const auto stop = qScopeGuard([&running] {
            running.kill();
            running.waitForFinished();
        });
        const QByteArray left =
            host.isEmpty() ? QByteArray() : holderFile(host, id, startedMs, machine);
        writeLockFile(path, left, ageSeconds);

        SharedFolderLock lock;
        const SharedFolderLock::Outcome outcome = lock.take(path);

        if (!takenOver) {
            QCOMPARE(outcome, SharedFolderLock::Outcome::HeldElsewhere);
            QCOMPARE(readAll(path), left);
            if (!host.isEmpty())
                QVERIFY2(lock.error().startsWith(
                             QStringLiteral("maskinen %1, prosess %2, låst 17.12.2026 08:00:00")
                                 .arg(host)
                                 .arg(id)),
                         qPrintable(lock.error()));
            return;
        }
        QCOMPARE(outcome, SharedFolderLock::Outcome::Taken);
        QVERIFY(!lock.takenOver().isEmpty());
        if (!host.isEmpty())
            QVERIFY2(lock.takenOver().contains(host), qPrintable(lock.takenOver()));
        const QByteArray own = readAll(path);
        QVERIFY(own.contains("\nhost " + QSysInfo::machineHostName().toUtf8() + "\n"));
        QVERIFY(own.contains("\npid " + QByteArray::number(QCoreApplication::applicationPid())));
        // Only the lock file is left: the stale one was moved aside and removed.
        QCOMPARE(QDir(folder.path()).entryList(QDir::Files | QDir::Hidden),
                 QStringList{QFileInfo(path).fileName()});
        lock.release();
        QVERIFY(!QFileInfo::exists(path));
    }

    // While held, the lock file is rewritten, so that another workstation never finds it stale;
    // given up, it goes, but only while it is still this lock's own.
    void keptFreshAndRemovedOnlyWhenOwn() {
        QTemporaryDir folder;
        const QString path = sharedFolderLockPath(folder.path() + u'/');
        SharedFolderLock lock(SharedFolderLock::Timing{20, 600});
        QCOMPARE(lock.take(path), SharedFolderLock::Outcome::Taken);
        QVERIFY(lock.takenOver().isEmpty());
        QFile(path).setFileTime(QDateTime::currentDateTime().addSecs(-3600),
                                QFileDevice::FileModificationTime);
        QTRY_VERIFY(QFileInfo(path).lastModified().secsTo(QDateTime::currentDateTime()) < 60);

        SharedFolderLock second;
        QCOMPARE(second.take(path), SharedFolderLock::Outcome::HeldElsewhere);

        // Another took it over meanwhile (this one hung longer than the stale time): its file
        // stays, and is not rewritten with this lock's bytes.
        const QByteArray others = holderFile(QStringLiteral("kontor-2"), 4711, 1);
        QVERIFY(QFile::remove(path));
        writeLockFile(path, others, 0);
        QTest::qWait(100);
        QCOMPARE(readAll(path), others);
        lock.release();
        QCOMPARE(readAll(path), others);
    }

    // Many processes take the lock, count once while they hold it, and let go, as fast as they
    // can: none ever finds another inside, and every count is there. The holder removes the
    // lock's file as it lets go, so a process that opened the file just before must see that its
    // lock locks a file without the name and try again.
    void manyProcessesOneHolderAtATime_data() {
        QTest::addColumn<QString>("kind");
        QTest::newRow("kernel lock") << "kernel";
        QTest::newRow("lock file") << "file";
    }
    void manyProcessesOneHolderAtATime() {
        QFETCH(QString, kind);
        QTemporaryDir folder;
        constexpr int kProcesses = 6;
        constexpr int kTimes = 150;
        std::vector<std::unique_ptr<QProcess>> processes;
        for (int i = 0; i < kProcesses; ++i) {
            processes.push_back(std::make_unique<QProcess>());
            processes.back()->setProcessChannelMode(QProcess::MergedChannels);
            processes.back()->start(QStringLiteral(LOCK_CHILD),
                                    {kind, folder.path(), QString::number(kTimes)});
        }
        for (const auto& process : processes) {
            QVERIFY(process->waitForFinished(120000));
            QVERIFY2(process->exitCode() == 0, process->readAll().constData());
        }
        QCOMPARE(readAll(folder.path() + QStringLiteral("/count")).toInt(), kProcesses * kTimes);
    }
};

VELKAR_TEST_MAIN(TestFolderLocks)
#include "test_folder_locks.moc"
