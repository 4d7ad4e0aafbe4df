#include "devices/controls/DockTrace.h"

#include "common/FetchLock.h"
#include "common/FileSystem.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <algorithm>
#include <chrono>

namespace velkar::dock {
namespace {

// Longer lines are cut to their start and their size.
constexpr qsizetype kLongestLine = 1000;
constexpr qsizetype kStartKept = 200;

QByteArray printable(QByteArrayView line) {
    QByteArray shown = line.size() > kLongestLine ? line.first(kStartKept).toByteArray() + "... (" +
                                                        QByteArray::number(line.size()) + " bytes)"
                                                  : line.toByteArray();
    for (char& c : shown) {
        if (static_cast<unsigned char>(c) < 0x20)
            c = ' ';
    }
    return shown;
}

// The system's monotonic clock (since boot on Linux), the same for every program.
qint64 monotonicMilliseconds() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

} // namespace

DockTrace::DockTrace(QString folder, qint64 fileBytes, int files)
    : folder_(std::move(folder)), fileBytes_(fileBytes), files_(files) {}

QString DockTrace::defaultFolder() {
#ifdef Q_OS_WIN
    // GenericDataLocation is %LOCALAPPDATA% on Windows.
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
           QStringLiteral("/velkar");
#else
    QString state = qEnvironmentVariable("XDG_STATE_HOME");
    if (state.isEmpty())
        state = QDir::homePath() + QStringLiteral("/.local/state");
    return state + QStringLiteral("/velkar");
#endif
}

QString DockTrace::currentFile() const {
    return folder_.isEmpty() ? QString() : fileNumbered(0);
}

QString DockTrace::fileNumbered(int number) const {
    return folder_ +
           (number == 0 ? QStringLiteral("/dock.log") : QStringLiteral("/dock.%1.log").arg(number));
}

void DockTrace::errorOutput(QByteArrayView text) {
    for (const QByteArray& line : text.toByteArray().split('\n')) {
        if (!line.trimmed().isEmpty())
            write('!', line);
    }
}

void DockTrace::write(char mark, QByteArrayView line) {
    if (folder_.isEmpty())
        return;
    if (!folderMade_)
        folderMade_ = QDir().mkpath(folder_);
    const QByteArray entry = QByteArray::number(monotonicMilliseconds()) + ' ' +
                             QByteArray::number(QCoreApplication::applicationPid()) + ' ' + mark +
                             ' ' + printable(line) + '\n';
    if (bytesWritten_ < 0)
        bytesWritten_ = sizeOnDisk();
    // A trace that cannot be written must never stop the dock.
    if (fs::appendWhole(fileNumbered(0), entry))
        bytesWritten_ += entry.size();
    turnOverWhenFull();
}

qint64 DockTrace::sizeOnDisk() const {
    return QFileInfo(fileNumbered(0)).size(); // 0 when there is no file yet
}

void DockTrace::turnOverWhenFull() {
    if (bytesWritten_ < fileBytes_)
        return;
    // The count may be off: another program may have appended, or turned the files over.
    bytesWritten_ = sizeOnDisk();
    if (bytesWritten_ < fileBytes_)
        return;
    // One program turns the files over; another that finds the lock taken leaves it to that one.
    FetchLock lock;
    if (lock.acquire(folder_ + QStringLiteral("/dock.lock")) != FetchLock::Outcome::Taken)
        return;
    if (sizeOnDisk() < fileBytes_) {
        bytesWritten_ = -1; // turned over by the other program just now
        return;
    }
    QFile::remove(fileNumbered(files_ - 1));
    for (int number = files_ - 2; number >= 0; --number)
        QFile::rename(fileNumbered(number), fileNumbered(number + 1));
    bytesWritten_ = -1;
}

QByteArrayList DockTrace::lastEntries(int count) const {
    QByteArrayList kept;
    if (folder_.isEmpty())
        return kept;
    for (int number = 0; number < files_ && kept.size() < count; ++number) {
        QFile file(fileNumbered(number));
        if (!file.open(QIODevice::ReadOnly))
            continue;
        QByteArrayList lines = file.readAll().split('\n');
        lines.removeAll(QByteArray());
        kept = lines.mid(std::max<qsizetype>(0, lines.size() - (count - kept.size()))) + kept;
    }
    return kept;
}

} // namespace velkar::dock
