// A file written whole or not at all: under its final name either every byte or nothing, and no
// file of the writer's own left behind when it fails.
#include "common/AtomicFile.h"
#include "tests/support/SmallDisk.h"
#include "tests/support/TestMain.h"

#include <QDir>
#include <QTemporaryDir>

#include <optional>

using namespace velkar;
using namespace velkar::test;

namespace {

QByteArray readAll(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QStringList filesIn(const QString& folder) {
    return QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System);
}

} // namespace

class TestAtomicFile : public QObject {
    Q_OBJECT
private slots:
    void piecesMakeTheWholeFile() {
        QTemporaryDir folder;
        QVERIFY(folder.isValid());
        const QString path = folder.filePath(QStringLiteral("copy.s32"));
        AtomicFile file(path);
        QVERIFY(file.open());
        for (const char* piece : {"S0030000FC\r\n", "", "S9030000FC\r\n"})
            file.write(piece);
        QVERIFY(file.commit());
        QCOMPARE(readAll(path), QByteArray("S0030000FC\r\nS9030000FC\r\n"));
        QCOMPARE(filesIn(folder.path()), QStringList{QStringLiteral("copy.s32")});
    }

    void bytesMakeTheWholeFile() {
        QTemporaryDir folder;
        QVERIFY(folder.isValid());
        const QString path = folder.filePath(QStringLiteral("empty"));
        QVERIFY(writeFileWhole(path, QByteArrayView()));
        QVERIFY(QFileInfo(path).isFile());
        QCOMPARE(QFileInfo(path).size(), 0);
    }

    // The final name is never taken from a file that stands there: the caller removes it first.
    void fileAlreadyThereStays() {
        QTemporaryDir folder;
        QVERIFY(folder.isValid());
        const QString path = folder.filePath(QStringLiteral("copy.s32"));
        QVERIFY(writeFileWhole(path, "old"));
        QVERIFY(!writeFileWhole(path, "new"));
        QCOMPARE(readAll(path), QByteArray("old"));
        QCOMPARE(filesIn(folder.path()), QStringList{QStringLiteral("copy.s32")});
    }

    void folderThatRefusesTheFile() {
        QTemporaryDir folder;
        QVERIFY(folder.isValid());
        AtomicFile file(folder.filePath(QStringLiteral("missing/copy.s32")));
        QVERIFY(!file.open());
        file.write("ignored");
        QVERIFY(!file.commit());
        QCOMPARE(QDir(folder.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
                 QStringList());
    }

    void writerGoneBeforeCommitLeavesNothing() {
        QTemporaryDir folder;
        QVERIFY(folder.isValid());
        {
            AtomicFile file(folder.filePath(QStringLiteral("copy.s32")));
            QVERIFY(file.open());
            file.write("half");
            QCOMPARE(filesIn(folder.path()).size(), 1); // the file beside the final name
        }
        QCOMPARE(filesIn(folder.path()), QStringList());
    }

    // A disk that fills up halfway: no file under the final name and none of the writer's own.
    void fullDiskLeavesNothing() {
        QTemporaryDir root;
        QVERIFY(root.isValid());
        const QString folder = root.filePath(QStringLiteral("disk"));
        SmallDisk disk(folder);
        if (!disk.error.isEmpty())
            QSKIP(qPrintable(QStringLiteral("No small disk (mount -t tmpfs needs root): ") +
                             disk.error));
        const QString path = folder + QStringLiteral("/copy.s32");
        AtomicFile file(path);
        QVERIFY(file.open());
        for (int i = 0; i < 100; ++i) // more than the 64 KB the disk holds
            file.write(QByteArray(1000, 'x'));
        QVERIFY(!file.commit());
        QVERIFY(!QFileInfo::exists(path));
        QCOMPARE(filesIn(folder), QStringList());
    }
};

VELKAR_TEST_MAIN(TestAtomicFile)
#include "test_atomic_file.moc"
