/*
 * Stores the pen's state as one JSON file and hands back a usable pen even when that file is
 * missing, unreadable or damaged. load() runs its checks from cheapest to dearest, and a failed
 * one ends in startAfresh(), which moves any old file out of the way, builds a sample pen and
 * saves it. load() and save() share lastReportedProblem_, so a problem with the same text as the
 * last one is not warned about again.
 */
#include "devices/virtual/PenStore.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QSaveFile>
#include <QStandardPaths>

namespace velkar {
namespace {

// A pen's state is a few kilobytes; anything far larger is not ours.
constexpr qint64 kMaxStateBytes = 16 * 1024 * 1024;

} // namespace

QString PenStore::defaultFolder() {
    const QString fromEnvironment = qEnvironmentVariable("VELKAR_VIRTUAL_PEN_DIR");
    if (!fromEnvironment.isEmpty())
        return fromEnvironment;
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
           QStringLiteral("/Velkar/virtual-pen");
}

QString PenStore::stateFilePath() const {
    return folder_ + QStringLiteral("/pen.json");
}

PenState PenStore::load(const QDateTime& workstationNow) {
    if (QFileInfo(folder_).exists() && !QFileInfo(folder_).isDir())
        return startAfresh(workstationNow, QStringLiteral("%1 er ikke en mappe").arg(folder_));
    // A missing file is no fault: the empty problem text keeps startAfresh() from warning about
    // it.
    if (!QFileInfo::exists(stateFilePath()))
        return startAfresh(workstationNow, {}); // the first run
    QFile file(stateFilePath());
    if (!file.open(QIODevice::ReadOnly))
        return startAfresh(
            workstationNow,
            QStringLiteral("kan ikke lese %1: %2").arg(stateFilePath(), file.errorString()));
    // Tested before readAll(), so that an oversized file is never taken into memory.
    if (file.size() > kMaxStateBytes)
        return startAfresh(workstationNow, QStringLiteral("%1 er for stor").arg(stateFilePath()));
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(file.readAll(), &parseError);
    QString reason = parseError.error != QJsonParseError::NoError ? parseError.errorString()
                     : document.isObject()                        ? QString()
                                           : QStringLiteral("ikke et JSON-objekt");
    std::optional<PenState> state;
    if (reason.isEmpty())
        state = penStateFromJson(document.object(), &reason);
    // Empty both when the JSON could not be parsed and when penStateFromJson() refused it;
    // `reason` tells which.
    if (!state)
        return startAfresh(
            workstationNow,
            QStringLiteral("tilstanden i %1 er skadet (%2)").arg(stateFilePath(), reason));
    // A good load forgets the last problem, so the same one is reported again if it comes back.
    lastReportedProblem_.clear();
    return *state;
}

PenState PenStore::startAfresh(const QDateTime& workstationNow, const QString& problem) {
    if (!problem.isEmpty() && problem != lastReportedProblem_) {
        qWarning().noquote()
            << QStringLiteral("Virtuell penn: %1; starter med en ny penn.").arg(problem);
        lastReportedProblem_ = problem;
    }
    if (QFileInfo(stateFilePath()).isFile()) {
        // Keep the damaged file for a look afterwards; only the latest one is kept.
        const QString aside = stateFilePath() + QStringLiteral(".skadet");
        // QFile::rename() does not overwrite, so an earlier file set aside must go first.
        QFile::remove(aside);
        QFile::rename(stateFilePath(), aside);
    }
    const PenState fresh = samplePen(workstationNow);
    // The result is not needed here: after a failure lastSaveFailed_ is set, and
    // VirtualPen::reload() then keeps the pen it holds in memory.
    save(fresh);
    return fresh;
}

bool PenStore::save(const PenState& state, QString* error) {
    QString problem;
    if (!QDir().mkpath(folder_)) {
        problem = QStringLiteral("kan ikke opprette mappen %1").arg(folder_);
    } else {
        QSaveFile file(stateFilePath());
        const QByteArray bytes = QJsonDocument(toJson(state)).toJson(QJsonDocument::Indented);
        // QSaveFile writes to a temporary file and replaces the real one only in commit(). A
        // failed open or a short write skips commit(), which leaves the old state in place.
        if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit())
            problem =
                QStringLiteral("kan ikke lagre %1: %2").arg(stateFilePath(), file.errorString());
    }
    // Written on success too, which empties a text left from an earlier call.
    if (error)
        *error = problem;
    lastSaveFailed_ = !problem.isEmpty();
    if (problem.isEmpty())
        return true;
    if (problem != lastReportedProblem_) {
        qWarning().noquote() << QStringLiteral("Virtuell penn: %1.").arg(problem);
        lastReportedProblem_ = problem;
    }
    return false;
}

} // namespace velkar
