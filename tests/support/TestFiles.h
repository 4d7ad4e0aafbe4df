#pragma once

#include <QByteArray>
#include <QFile>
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

} // namespace velkar::test
