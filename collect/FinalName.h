#pragma once

#include <QDateTime>
#include <QString>

namespace velkar {

// The name a received data file is left under in the data folder:
// "LPO dd.MM.yyyy HH.mm.ss", and " " plus the pen ID when the ID cell is not blank.
// `writeCheckPassed` is the local time at which the fetch's write check passed.
QString finalDataFileName(const QDateTime& writeCheckPassed, const QString& penIdCell);

// The name under which a received file whose receive was never proven is set aside, so that the
// downstream program, which takes the "LPO ..." files, never takes it:
// "PLDATA.OPL.avbrutt dd.MM.yyyy HH.mm.ss", `cut` being when the file was last written.
QString setAsideFileName(const QDateTime& cut);

// The pen ID as it may appear in a file name. The ID comes from the pen's own file, so it may
// hold anything; every character that could make the name leave the data folder, hide the file
// or trouble a file share ("/", "\", ".", control characters and the characters Windows refuses
// in a name) becomes "_". Everything else is kept as it stands, blanks included.
QString safePenIdForFileName(const QString& penId);

// The name to try on the `attempt`th try (1 = the name itself, 2 = "<name> (2)", ...).
QString nameForAttempt(const QString& name, int attempt);

struct RenameOutcome {
    bool renamed = false;
    QString finalName;          // the name the file got in the folder (when renamed)
    bool tookOtherName = false; // a file of the wished name existed already
    QString error;              // why it failed (when not renamed)
};

// Renames `sourcePath` to `name` in `folder` (ending in the separator, as DataMappe does)
// without ever replacing anything: when the name is taken, "<name> (2)", "<name> (3)", ... are
// tried in turn.
RenameOutcome renameWithoutReplacing(const QString& sourcePath, const QString& folder,
                                     const QString& name);

} // namespace velkar
