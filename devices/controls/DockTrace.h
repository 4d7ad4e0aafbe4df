#pragma once

#include <QByteArray>
#include <QByteArrayList>
#include <QString>

namespace velkar::dock {

// The dock's trace, for whoever must find out later what the dock did: every line between the
// program and the dock host (">" to the host, "<" from it), the host's standard error ("!"), and
// what the program noted about the host ("#": its start, its end, a fault). Each entry carries
// the monotonic time in milliseconds (the system's, so that two programs' entries line up) and
// the process id:
//
//     1234567 4711 > 3 call 1 12 i2:1 str:%2Fdata%2F str:&&&&&&
//
// The trace is a few files of bounded size in `folder` (dock.log, then dock.1.log as the older
// one, ...); the oldest goes when the newest is full. Entries are appended whole, so that two
// programs tracing at once never mix their lines, and only one of them turns the files over.
// The caller keeps secrets out (DockChannel hides a licence key); what crosses the line protocol
// holds no pen data, and a line too long to read is cut to its start and its size.
class DockTrace {
public:
    static constexpr qint64 kFileBytes = 256 * 1024;
    static constexpr int kFiles = 4;

    // `folder` empty: nothing is traced.
    explicit DockTrace(QString folder = {}, qint64 fileBytes = kFileBytes, int files = kFiles);

    void sent(QByteArrayView line) { write('>', line); }
    void received(QByteArrayView line) { write('<', line); }
    void errorOutput(QByteArrayView text);
    void note(QByteArrayView text) { write('#', text); }

    // The file the next entry goes to; empty when nothing is traced.
    QString currentFile() const;
    // The last `count` entries, the oldest first, taken from the older files when the newest
    // holds fewer; none when nothing was traced yet.
    QByteArrayList lastEntries(int count) const;
    // The trace's folder as $XDG_STATE_HOME/velkar (~/.local/state/velkar), or on Windows
    // %LOCALAPPDATA%\velkar.
    static QString defaultFolder();

private:
    void write(char mark, QByteArrayView line);
    void turnOverWhenFull();
    QString fileNumbered(int number) const;
    qint64 sizeOnDisk() const;

    QString folder_;
    qint64 fileBytes_;
    int files_;
    bool folderMade_ = false;
    // The newest file's size as far as this program knows: what it found there and appended
    // since; -1 until it looks. Another program may append as well, or turn the files over, so
    // the disk is asked again before a turn-over.
    qint64 bytesWritten_ = -1;
};

} // namespace velkar::dock
