#include "collect/FinalName.h"

#include "common/FolderPath.h"
#include "common/SystemReason.h"
#include "devices/PenLink.h"

#include <QFile>

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace velkar {
namespace {

const QString kNameTimeFormat = QStringLiteral("dd.MM.yyyy HH.mm.ss");

// Names tried before the rename gives up; far more than a data folder ever needs.
constexpr int kMaxAttempts = 9999;

bool isBlank(const QString& text) {
    for (QChar c : text) {
        if (c != u' ')
            return false;
    }
    return true;
}

bool isUnsafeInFileName(QChar c) {
    static const QString kRefused = QStringLiteral("/\\.:*?\"<>|");
    return kRefused.contains(c) || c.category() == QChar::Other_Control ||
           c.category() == QChar::Other_Format || c.isSurrogate() || c.isNull();
}

enum class Attempt { Renamed, NameTaken, Failed };

// The file system (or the kernel) does not offer the no-replace rename.
bool noReplaceRenameMissing(int error) {
    return error == EINVAL || error == ENOSYS || error == ENOTSUP || error == EOPNOTSUPP;
}

// The file system does not offer hard links.
bool hardLinksMissing(int error) {
    return error == EPERM || error == ENOTSUP || error == EOPNOTSUPP || error == ENOSYS;
}

// A rename that fails rather than replace: the kernel's no-replace rename where the file
// system has it, a hard link and an unlink where it has not, and a look-then-rename as the last
// resort on file systems without hard links.
Attempt renameNoReplace(const QByteArray& from, const QByteArray& to, int* error) {
    if (::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_NOREPLACE) == 0)
        return Attempt::Renamed;
    *error = errno;
    if (*error == EEXIST)
        return Attempt::NameTaken;
    if (!noReplaceRenameMissing(*error))
        return Attempt::Failed;

    if (::link(from.constData(), to.constData()) == 0) {
        ::unlink(from.constData()); // both names hold the data until this succeeds
        return Attempt::Renamed;
    }
    *error = errno;
    if (*error == EEXIST)
        return Attempt::NameTaken;
    if (!hardLinksMissing(*error))
        return Attempt::Failed;

    struct stat existing;
    if (::lstat(to.constData(), &existing) == 0)
        return Attempt::NameTaken;
    if (::rename(from.constData(), to.constData()) == 0)
        return Attempt::Renamed;
    *error = errno;
    return Attempt::Failed;
}

} // namespace

QString finalDataFileName(const QDateTime& writeCheckPassed, const QString& penIdCell) {
    QString name = QStringLiteral("LPO ") + writeCheckPassed.toString(kNameTimeFormat);
    if (!isBlank(penIdCell))
        name += u' ' + safePenIdForFileName(penIdCell);
    return name;
}

QString setAsideFileName(const QDateTime& cut) {
    return PenLink::kDataFileName + QStringLiteral(".avbrutt ") + cut.toString(kNameTimeFormat);
}

QString safePenIdForFileName(const QString& penId) {
    QString safe = penId;
    for (QChar& c : safe) {
        if (isUnsafeInFileName(c))
            c = u'_';
    }
    return safe;
}

QString nameForAttempt(const QString& name, int attempt) {
    return attempt <= 1 ? name : QStringLiteral("%1 (%2)").arg(name).arg(attempt);
}

RenameOutcome renameWithoutReplacing(const QString& sourcePath, const QString& folder,
                                     const QString& name) {
    const QByteArray from = QFile::encodeName(sourcePath);
    RenameOutcome outcome;
    for (int attempt = 1; attempt <= kMaxAttempts; ++attempt) {
        const QString candidate = nameForAttempt(name, attempt);
        int error = 0;
        switch (renameNoReplace(from, QFile::encodeName(withTrailingSeparator(folder) + candidate),
                                &error)) {
        case Attempt::Renamed:
            outcome.renamed = true;
            outcome.finalName = candidate;
            outcome.tookOtherName = attempt > 1;
            return outcome;
        case Attempt::NameTaken:
            continue;
        case Attempt::Failed:
            outcome.error = systemReason(error);
            return outcome;
        }
    }
    outcome.error = QStringLiteral("alle navn fra \"%1\" til \"%2\" er i bruk")
                        .arg(name, nameForAttempt(name, kMaxAttempts));
    return outcome;
}

} // namespace velkar
