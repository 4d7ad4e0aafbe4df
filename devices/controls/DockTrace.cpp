#include "devices/controls/DockTrace.h"

#include "common/FetchLock.h"
#include "common/FileSystem.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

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
    // A trace that cannot be written must never stop the dock.
    fs::appendWhole(fileNumbered(0), entry);
    turnOverWhenFull();
}

void DockTrace::turnOverWhenFull() {
    if (QFileInfo(fileNumbered(0)).size() < fileBytes_)
        return;
    // One program turns the files over; another that finds the lock taken leaves it to that one.
    FetchLock lock;
    if (lock.acquire(folder_ + QStringLiteral("/dock.lock")) != FetchLock::Outcome::Taken)
        return;
    if (QFileInfo(fileNumbered(0)).size() < fileBytes_)
        return; // turned over by the other program just now
    QFile::remove(fileNumbered(files_ - 1));
    for (int number = files_ - 2; number >= 0; --number)
        QFile::rename(fileNumbered(number), fileNumbered(number + 1));
}

} // namespace velkar::dock
