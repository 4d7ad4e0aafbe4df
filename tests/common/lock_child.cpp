// One of many processes that take a data folder's lock, count once in a file while they hold it,
// and let go again, as fetches from several copies of the program do. A holder that finds
// another inside (its marker made with exclusive create already there) reports the overlap.
//
//   lock_child kernel|file FOLDER TIMES
//   lock_child wait      runs until it is killed (a process that holds a lock elsewhere)
//
// Exit codes: 0 every turn taken alone, 1 two holders at once, 2 a lock that failed.
#include "common/FetchLock.h"
#include "common/SharedFolderLock.h"

#include <QCoreApplication>
#include <QFile>
#include <QThread>

#include <cstdio>
#include <memory>

using namespace velkar;

namespace {

// The lock of one kind, taken until it is held.
class Holder {
public:
    Holder(bool kernel, const QString& folder) : kernel_(kernel), folder_(folder) {}
    bool take() {
        for (;;) {
            const bool taken = kernel_ ? takeKernel() : takeFile();
            if (taken)
                return true;
            if (failed_)
                return false;
            QThread::usleep(50);
        }
    }
    void release() {
        kernelLock_.release();
        fileLock_.reset();
    }

private:
    bool takeKernel() {
        const FetchLock::Outcome outcome = kernelLock_.acquire(dataFolderLockPath(folder_));
        failed_ = outcome == FetchLock::Outcome::Failed;
        if (failed_)
            std::fprintf(stderr, "%s\n", qPrintable(kernelLock_.error()));
        return outcome == FetchLock::Outcome::Taken;
    }
    bool takeFile() {
        fileLock_ = std::make_unique<SharedFolderLock>();
        const SharedFolderLock::Outcome outcome = fileLock_->take(sharedFolderLockPath(folder_));
        failed_ = outcome == SharedFolderLock::Outcome::Failed ||
                  outcome == SharedFolderLock::Outcome::Unsafe;
        if (failed_)
            std::fprintf(stderr, "%s\n", qPrintable(fileLock_->error()));
        return outcome == SharedFolderLock::Outcome::Taken;
    }

    const bool kernel_;
    const QString folder_;
    FetchLock kernelLock_;
    std::unique_ptr<SharedFolderLock> fileLock_;
    bool failed_ = false;
};

// Counts one in the file, the slow way: read, pause, write.
void countOne(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadWrite))
        return;
    const int count = file.readAll().toInt();
    QThread::usleep(100);
    file.seek(0);
    file.write(QByteArray::number(count + 1));
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() == 2 && args[1] == QLatin1String("wait")) {
        QThread::sleep(120);
        return 0;
    }
    if (args.size() != 4)
        return 2;
    const QString folder = args[2] + u'/';
    const int times = args[3].toInt();
    Holder holder(args[1] == QLatin1String("kernel"), folder);
    for (int turn = 0; turn < times; ++turn) {
        if (!holder.take())
            return 2;
        QFile inside(folder + QStringLiteral("inside"));
        if (!inside.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
            std::fprintf(stderr, "two holders at once\n");
            return 1;
        }
        countOne(folder + QStringLiteral("count"));
        inside.remove();
        holder.release();
    }
    return 0;
}
