/*
 * Builds the names a received data file can get from a time and, for the final name, a pen ID
 * stripped of risky characters, then moves the file to the first numbered variant that is free.
 * The naming functions only compute text; the rename loop alone changes the folder.
 */
#include "collect/FinalName.h"

#include "common/FileSystem.h"
#include "devices/PenLink.h"

namespace velkar {
namespace {

const QString kNameTimeFormat = QStringLiteral("dd.MM.yyyy HH.mm.ss");

// Names tried before the rename gives up; far more than a data folder ever needs.
constexpr int kMaxAttempts = 9999;

// Empty text counts as blank; a tab does not, so a cell holding just a tab still adds "_" to the
// name.
bool isBlank(const QString& text) {
    for (QChar c : text) {
        if (c != u' ')
            return false;
    }
    return true;
}

// Judges single UTF-16 units, so a character stored as a surrogate pair becomes two underscores.
bool isUnsafeInFileName(QChar c) {
    static const QString kRefused = QStringLiteral("/\\.:*?\"<>|");
    return kRefused.contains(c) || c.category() == QChar::Other_Control ||
           c.category() == QChar::Other_Format || c.isSurrogate() || c.isNull();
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
    // Replacing unit by unit keeps the length: "A/1." becomes "A_1_".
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
    RenameOutcome outcome;
    for (int attempt = 1; attempt <= kMaxAttempts; ++attempt) {
        const QString candidate = nameForAttempt(name, attempt);
        // The rename itself reports a taken name; a separate check beforehand would let another
        // program create the file in between.
        switch (fs::renameWithoutReplacing(sourcePath, folder + candidate, &outcome.error)) {
        case fs::RenameResult::Renamed:
            outcome.renamed = true;
            outcome.finalName = candidate;
            outcome.tookOtherName = attempt > 1;
            return outcome;
        case fs::RenameResult::NameTaken:
            continue;
        // Only a taken name leads to another try; this result ends the search at once.
        case fs::RenameResult::Failed:
            return outcome;
        }
    }
    // Reached only when all 9999 names were taken, with `renamed` still false.
    outcome.error = QStringLiteral("alle navn fra \"%1\" til \"%2\" er i bruk")
                        .arg(name, nameForAttempt(name, kMaxAttempts));
    return outcome;
}

} // namespace velkar
