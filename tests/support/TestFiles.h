#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QMap>
#include <QRegularExpression>
#include <QString>
#include <QTest>

namespace velkar::test {

// The whole content of a file, or "<missing>" when it cannot be read.
inline QByteArray readFile(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

// Creates or overwrites a file with the content; the test fails when it cannot be written.
inline void writeFile(const QString& path, const QByteArray& content) {
    QFile file(path);
    QVERIFY2(file.open(QIODevice::WriteOnly), qPrintable(path));
    file.write(content);
}

// Sets when the file was last written, as for a file that an earlier run left behind.
inline void setWrittenAt(const QString& path, const QDateTime& when) {
    QFile file(path);
    QVERIFY2(file.open(QIODevice::ReadWrite), qPrintable(path));
    QVERIFY(file.setFileTime(when, QFileDevice::FileModificationTime));
}

// Names and contents of the files of a folder, hidden ones included.
inline QMap<QString, QByteArray> filesIn(const QString& folder) {
    QMap<QString, QByteArray> files;
    for (const QFileInfo& info :
         QDir(folder).entryInfoList(QDir::Files | QDir::Hidden | QDir::System))
        files.insert(info.fileName(), readFile(info.filePath()));
    return files;
}

// The one received file under its final name ("LPO ...") in `folder`, or empty.
inline QString finalFileIn(const QString& folder) {
    const QStringList found = QDir(folder).entryList({QStringLiteral("LPO *")}, QDir::Files);
    return found.size() == 1 ? QDir(folder).filePath(found.first()) : QString();
}

// A log, a data file or a file name with every date and time of day replaced: two fetches that
// are compared ran at different moments, and the pen's first line holds its clock.
inline QByteArray withoutTimes(const QByteArray& text) {
    static const QRegularExpression times(
        QStringLiteral("\\d\\d\\.\\d\\d\\.\\d{4}|\\d\\d[:.]\\d\\d[:.]\\d\\d"));
    return QString::fromLatin1(text).replace(times, QStringLiteral("<t>")).toLatin1();
}

} // namespace velkar::test
