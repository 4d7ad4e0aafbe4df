#include "common/SharedFolderLock.h"

#include "common/FileSystem.h"
#include "common/ProcessIdentity.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QSet>
#include <QSysInfo>
#include <QThread>
#include <QUuid>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

namespace velkar {
namespace {

const QByteArray kMagic = "velkar-henting";
const QString kTimeFormat = QStringLiteral("dd.MM.yyyy HH:mm:ss");

// A lock file that disappears between a failed create and the look at it is tried again this
// often before the take counts as failed.
constexpr int kAttempts = 5;
constexpr unsigned long kRetryPauseMs = 20;

// A lock file that cannot be removed at once (on Windows, and on an SMB share, while another
// process has it open to read its holder) is tried again this often, this far apart.
constexpr int kRemoveAttempts = 40;
constexpr unsigned long kRemovePauseMs = 25;

// The tokens of the locks this process holds: a lock file that names this process with another
// token was left by a lock of this process that could not remove it, and holds nothing.
QMutex heldTokensMutex;
QSet<QByteArray>& heldTokens() {
    static QSet<QByteArray> tokens;
    return tokens;
}

bool heldHere(const QByteArray& token) {
    QMutexLocker locker(&heldTokensMutex);
    return heldTokens().contains(token);
}

void noteHeld(const QByteArray& token, bool held) {
    QMutexLocker locker(&heldTokensMutex);
    if (held)
        heldTokens().insert(token);
    else
        heldTokens().remove(token);
}

// What a lock file says of its holder. A file cut short (a full disk, or a holder killed as it
// wrote) says nothing; it is judged by its age alone.
struct Holder {
    QString host;
    QByteArray machine; // QSysInfo::machineUniqueId()
    process::Identity process;
    QString since;
    QByteArray token;
};

Holder parseHolder(const QByteArray& content) {
    Holder holder;
    const QList<QByteArray> lines = content.split('\n');
    if (lines.isEmpty() || lines.first() != kMagic)
        return holder;
    for (const QByteArray& line : lines) {
        const qsizetype blank = line.indexOf(' ');
        if (blank < 0)
            continue;
        const QByteArray key = line.left(blank);
        const QByteArray value = line.mid(blank + 1);
        if (key == "host")
            holder.host = QString::fromUtf8(value);
        else if (key == "machine")
            holder.machine = value;
        else if (key == "pid")
            holder.process.id = value.toLongLong();
        else if (key == "started")
            holder.process.startedMs = value.toLongLong();
        else if (key == "since")
            holder.since = QString::fromUtf8(value);
        else if (key == "token")
            holder.token = value;
    }
    return holder;
}

QString thisHost() {
    return QSysInfo::machineHostName();
}

QByteArray ownContent(const QByteArray& token) {
    const process::Identity self = process::current();
    return kMagic + "\nhost " + thisHost().toUtf8() + "\nmachine " + QSysInfo::machineUniqueId() +
           "\npid " + QByteArray::number(self.id) + "\nstarted " +
           QByteArray::number(self.startedMs) + "\nsince " +
           QDateTime::currentDateTime().toString(kTimeFormat).toUtf8() + "\ntoken " + token + '\n';
}

QByteArray readAll(const QString& path, bool* ok = nullptr) {
    QFile file(path);
    const bool opened = file.open(QIODevice::ReadOnly);
    QByteArray content = opened ? file.read(4096) : QByteArray();
    if (ok)
        *ok = opened && file.error() == QFileDevice::NoError;
    return content;
}

// The holder's host is this one: the same name, and the same machine id where both tell one
// (PCs cloned from one image may share a name, and a process id on one says nothing of the
// other).
bool sameHost(const Holder& holder) {
    const QByteArray machine = QSysInfo::machineUniqueId();
    return !holder.host.isEmpty() && holder.host.compare(thisHost(), Qt::CaseInsensitive) == 0 &&
           (holder.machine.isEmpty() || machine.isEmpty() || holder.machine == machine);
}

// Whether the holder is gone: a process of this host that no longer runs, or a lock file not
// rewritten for `staleAfterSeconds`.
bool holderGone(const Holder& holder, const QDateTime& lastWritten, qint64 staleAfterSeconds) {
    if (sameHost(holder) && holder.process.id > 0 && !process::running(holder.process))
        return true;
    if (sameHost(holder) && holder.process.id == process::current().id && !heldHere(holder.token))
        return true;
    return lastWritten.isValid() &&
           lastWritten.secsTo(QDateTime::currentDateTime()) > staleAfterSeconds;
}

// Whether a new file of a name of its own can be made in `folder` (and is removed again).
bool folderTakesNewFiles(const QString& folder) {
    QFile probe(QDir(folder).filePath(QStringLiteral(".velkar-henting.probe-") +
                                      QUuid::createUuid().toString(QUuid::WithoutBraces)));
    if (!probe.open(QIODevice::WriteOnly | QIODevice::NewOnly))
        return false;
    probe.close();
    probe.remove();
    return true;
}

// File systems whose clients were seen to let two workstations make the same new file at
// once: smbnetfs passes no exclusive create to the SMB server.
bool passesNoExclusiveCreate(const QString& type) {
    return type == QLatin1String("fuse.smbnetfs");
}

} // namespace

// Rewrites the lock file's bytes in place every refreshEveryMs, which keeps its modification
// time fresh on the server, as long as the file still holds this lock's own bytes. Its thread
// is never waited for: on a share whose server is gone a rewrite blocks until the network
// client gives up, and the fetch must not wait for that as it ends. A rewrite that comes after
// the stop writes nothing; one already writing writes into the file it opened, which the lock's
// release then removes (or, where removal must wait for it, retries).
class SharedFolderLock::Refresher {
public:
    Refresher(QString path, QByteArray content, int everyMs) : state_(std::make_shared<State>()) {
        std::thread([state = state_, path = std::move(path), content = std::move(content),
                     everyMs] {
            run(*state, path, content, everyMs);
        }).detach();
    }
    ~Refresher() { stop(); }
    Refresher(const Refresher&) = delete;
    Refresher& operator=(const Refresher&) = delete;

    void stop() {
        state_->stopping = true;
        std::lock_guard<std::mutex> lock(state_->mutex);
        state_->wake.notify_all();
    }

private:
    struct State {
        std::atomic<bool> stopping{false};
        std::mutex mutex;
        std::condition_variable wake;
    };

    static void run(State& state, const QString& path, const QByteArray& content, int everyMs) {
        std::unique_lock<std::mutex> lock(state.mutex);
        while (!state.stopping) {
            state.wake.wait_for(lock, std::chrono::milliseconds(everyMs),
                                [&state] { return state.stopping.load(); });
            if (state.stopping)
                break;
            lock.unlock();
            rewrite(state, path, content);
            lock.lock();
        }
    }

    static void rewrite(const State& state, const QString& path, const QByteArray& content) {
        if (readAll(path) != content)
            return; // taken over, or gone: not ours to write any more
        // In place where the client allows it; gvfs refuses an existing file opened for writing
        // without truncating, so there it is rewritten whole.
        QFile file(path);
        if ((file.open(QIODevice::ReadWrite | QIODevice::ExistingOnly | QIODevice::Unbuffered) ||
             file.open(QIODevice::WriteOnly | QIODevice::ExistingOnly | QIODevice::Truncate |
                       QIODevice::Unbuffered)) &&
            !state.stopping)
            file.write(content);
    }

    std::shared_ptr<State> state_;
};

SharedFolderLock::SharedFolderLock(Timing timing) : timing_(timing) {}

SharedFolderLock::~SharedFolderLock() {
    release();
}

bool SharedFolderLock::held() const {
    return refresher_ != nullptr;
}

SharedFolderLock::Outcome SharedFolderLock::take(const QString& path) {
    release();
    takenOver_.clear();
    if (const QString type = fs::fileSystemOf(path).type; passesNoExclusiveCreate(type)) {
        error_ = QStringLiteral("filsystemet %1 lar to maskiner lage den samme låsefilen "
                                "samtidig")
                     .arg(type);
        return Outcome::Unsafe;
    }
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        if (attempt > 0)
            QThread::msleep(kRetryPauseMs);
        QFile file(path);
        if (file.open(QIODevice::WriteOnly | QIODevice::NewOnly | QIODevice::Unbuffered))
            return makeOwn(file);
        error_ = file.errorString();
        if (QFileInfo::exists(path)) {
            if (!takeOverIfStale(path))
                return Outcome::HeldElsewhere;
            continue;
        }
        // Not there, as far as this client can see: removed by its holder meanwhile, or made
        // by another workstation a moment ago and not yet seen here (sshfs then answers the
        // create with EPERM or ENOENT rather than EEXIST). Where any other new file can be
        // made, the name is taken.
        if (!folderTakesNewFiles(QFileInfo(path).absolutePath()))
            return Outcome::Failed;
    }
    error_ = lockHolderText({}, {});
    return Outcome::HeldElsewhere;
}

// The lock file is made, empty and open: writes this lock's bytes into it and checks that the
// file system refuses a second exclusive create of the name, as the server must for every
// client.
SharedFolderLock::Outcome SharedFolderLock::makeOwn(QFile& file) {
    const QString path = file.fileName();
    const QByteArray token = QUuid::createUuid().toByteArray(QUuid::WithoutBraces);
    content_ = ownContent(token);
    // A full disk leaves the file empty: it still keeps others out, judged by its age.
    file.write(content_);
    file.close();
    if (QFile second(path); second.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
        second.close();
        QFile::remove(path);
        error_ = QStringLiteral("filsystemet %1 lar den samme låsefilen lages to ganger")
                     .arg(fs::fileSystemOf(path).type);
        return Outcome::Unsafe;
    }
    path_ = path;
    token_ = token;
    noteHeld(token_, true);
    content_ = readAll(path) == content_ ? content_ : QByteArray();
    refresher_ = std::make_unique<Refresher>(path, content_, timing_.refreshEveryMs);
    error_.clear();
    return Outcome::Taken;
}

// Takes a stale lock file out of the way: moves it to a name of this lock's own, so that of two
// fetches that judge it stale at once only one moves it, and checks that what it moved is what
// it judged. False (and error() names the holder) when the holder is alive.
bool SharedFolderLock::takeOverIfStale(const QString& path) {
    const QByteArray judged = readAll(path);
    const QDateTime lastWritten = QFileInfo(path).lastModified();
    const Holder holder = parseHolder(judged);
    error_ = lockHolderText(judged, lastWritten);
    if (!holderGone(holder, lastWritten, timing_.staleAfterSeconds))
        return false;

    const QString moved =
        path + QStringLiteral(".stale-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
    QString reason;
    if (fs::renameWithoutReplacing(path, moved, &reason) != fs::RenameResult::Renamed)
        return true; // gone meanwhile, or taken over by another: the next attempt sees
    if (readAll(moved) != judged) {
        // Replaced after it was judged: another fetch took the stale one over and made its
        // own meanwhile. Give that one its name back.
        fs::renameWithoutReplacing(moved, path, &reason);
        return false;
    }
    QFile::remove(moved);
    takenOver_ = error_;
    return true;
}

void SharedFolderLock::release() {
    if (!refresher_)
        return;
    refresher_->stop();
    refresher_.reset();
    // Ours: these bytes, or empty when written on a full disk.
    for (int attempt = 0; attempt < kRemoveAttempts; ++attempt) {
        bool read = false;
        if (readAll(path_, &read) != content_ || !read || QFile::remove(path_))
            break;
        QThread::msleep(kRemovePauseMs);
    }
    noteHeld(token_, false);
    path_.clear();
}

QString sharedFolderLockPath(const QString& folder) {
    return folder + QStringLiteral(".velkar-henting.owner");
}

QString lockHolderText(const QByteArray& content, const QDateTime& lastWritten) {
    const Holder holder = parseHolder(content);
    const QString written =
        lastWritten.isValid() ? lastWritten.toString(kTimeFormat) : QStringLiteral("ukjent tid");
    if (holder.host.isEmpty())
        return QStringLiteral("ukjent maskin, låsefilen sist skrevet %1").arg(written);
    return QStringLiteral("maskinen %1, prosess %2, låst %3, låsefilen sist skrevet %4")
        .arg(holder.host)
        .arg(holder.process.id)
        .arg(holder.since.isEmpty() ? QStringLiteral("ukjent tid") : holder.since, written);
}

} // namespace velkar
