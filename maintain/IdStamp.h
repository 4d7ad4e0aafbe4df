#pragma once

#include "shell/frmDataInn.h"

#include <QByteArray>
#include <QString>

namespace velkar {

// The program images carry the placeholder ID "9999"; its character codes in hexadecimal mark
// the record that takes the pen's ID.
inline constexpr char kIdPlaceholderHex[] = "39393939";

// The stamped copy of a program image, in the application folder. Names that differ from it
// only in letter case denote the same file.
inline const QString kStampedCopyName = QStringLiteral("Temp.s32");

// --- The pen ID -----------------------------------------------------------------------------

// The pen ID, four digits "0001" to "9999", that an answer of the ID prompt gives; the empty
// text for an empty answer (the user pressed Avbryt or emptied the field). Blanks around the
// answer are ignored, blanks only give "0001"; otherwise the answer's leading number counts:
// below 1 gives "0001", above 9999 gives "9999", anything else is rounded, halves upward.
QString penIdFromAnswer(const QString& answer);

// Asks the user for the pen's ID and returns it as four digits, or the empty text when the
// user gave none.
QString OppgiId(frmDataInn& window);

// --- Stamping the image ---------------------------------------------------------------------

// The ID's four characters as their character codes in hexadecimal: "0042" gives "30303432".
QByteArray penIdHex(const QString& penId);

// The record with the first occurrence of the placeholder replaced by `idHex` and its checksum
// (its last two characters) recomputed over the hexadecimal pairs from the third character on.
QByteArray stampRecord(const QByteArray& record, const QByteArray& idHex);

// The stamped copy of an image text: the first line that holds the placeholder takes the ID,
// every other line is copied as it is. A line ends at CR, CR LF or LF; every line of the copy
// ends with CR LF.
QByteArray stampImage(const QByteArray& image, const QString& penId);

// Deletes the stamped copy under any letter case of its name; a missing file is no fault.
void removeStampedCopies(const QString& folder);

struct StampResult {
    QString copyPath; // the stamped copy that was written, empty when none was
    QString error;    // the message for the user when the copy could not be made
    bool ok() const { return !copyPath.isEmpty(); }
};

// Writes the stamped copy of the program image `imageName` (found in the application folder
// without regard to case) with the ID `penId`. The copy is written under a temporary name and
// takes its place only when complete, so the loader is never handed half a copy.
StampResult SettPennId(frmDataInn& window, const QString& imageName, const QString& penId);

} // namespace velkar
