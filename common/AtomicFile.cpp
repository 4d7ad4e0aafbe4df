#include "common/AtomicFile.h"

#include <QFileInfo>
#include <QRandomGenerator>

#include <utility>

namespace velkar {
namespace {

// A new file beside `path` under a name of its own, open for writing: `path` with a random
// suffix, tried again when another file already has that name.
bool createBeside(const QString& path, QFile& file) {
    static constexpr char kLetters[] =
        "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    for (int attempt = 0; attempt < 100; ++attempt) {
        QString name = path + u'.';
        for (int i = 0; i < 6; ++i)
            name += QLatin1Char(
                kLetters[QRandomGenerator::global()->bounded(int(sizeof kLetters - 1))]);
        file.setFileName(name);
        if (file.open(QIODevice::WriteOnly | QIODevice::NewOnly))
            return true;
        if (!QFileInfo::exists(name)) // not a clash of names: the folder refuses the file
            return false;
    }
    return false;
}

} // namespace

AtomicFile::AtomicFile(QString path) : path_(std::move(path)) {}

AtomicFile::~AtomicFile() {
    if (!unfinished_)
        return;
    file_.close();
    QFile::remove(file_.fileName());
}

bool AtomicFile::open() {
    unfinished_ = createBeside(path_, file_);
    return unfinished_;
}

void AtomicFile::write(QByteArrayView piece) {
    written_ = written_ && unfinished_ && file_.write(piece.data(), piece.size()) == piece.size();
}

bool AtomicFile::commit() {
    if (!unfinished_)
        return false;
    unfinished_ = false;
    const bool written = written_ && file_.flush();
    file_.close();
    if (!written || file_.error() != QFileDevice::NoError || !file_.rename(path_)) {
        QFile::remove(file_.fileName());
        return false;
    }
    return true;
}

bool writeFileWhole(const QString& path, QByteArrayView bytes) {
    AtomicFile file(path);
    if (!file.open())
        return false;
    file.write(bytes);
    return file.commit();
}

} // namespace velkar
