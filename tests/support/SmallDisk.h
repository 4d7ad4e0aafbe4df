#pragma once

#include <QDir>
#include <QFile>
#include <QString>
#include <QTest>

#include <cerrno>
#include <cstring>

#include <sys/mount.h>

namespace velkar::test {

// A real small file system (tmpfs of 64 KB) mounted on a folder for as long as the object
// lives: a full disk as the program meets it. Mounting needs root; `error` says why it failed.
struct SmallDisk {
    explicit SmallDisk(const QString& folder) : folder_(QFile::encodeName(folder)) {
        QDir().mkpath(folder);
        if (::mount("tmpfs", folder_.constData(), "tmpfs", 0, "size=64k") != 0)
            error = QStringLiteral("kan ikke montere tmpfs på %1: %2")
                        .arg(folder, QString::fromLocal8Bit(std::strerror(errno)));
    }
    ~SmallDisk() {
        if (error.isEmpty() && ::umount2(folder_.constData(), 0) != 0)
            ::umount2(folder_.constData(), MNT_DETACH);
    }
    // Fills the file system to the last byte with the file `name`.
    void fill(const QString& name) {
        QFile filler(QFile::decodeName(folder_) + u'/' + name);
        QVERIFY(filler.open(QIODevice::WriteOnly | QIODevice::Unbuffered));
        const QByteArray block(4096, 'f');
        while (filler.write(block) == block.size()) {
        }
        while (filler.write("f", 1) == 1) {
        }
    }

    QString error;

private:
    QByteArray folder_;
};

} // namespace velkar::test
