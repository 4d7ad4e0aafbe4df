#pragma once

#include "core/Services.h"

#include <QByteArray>
#include <QString>

#include <optional>

namespace velkar {

// The program images carry the placeholder ID "9999"; its character codes in hexadecimal mark
// the record that takes the pen's ID.
inline constexpr char kIdPlaceholderHex[] = "39393939";
inline constexpr qsizetype kIdPlaceholderLength = sizeof kIdPlaceholderHex - 1;

// The stamped copy of a program image, in the application folder. Names that differ from it
// only in letter case denote the same file.
inline const QString kStampedCopyName = QStringLiteral("Temp.s32");

// The ID's four characters as their character codes in hexadecimal: "0042" gives "30303432".
QByteArray penIdHex(const QString& penId);

// Where the placeholder may take the ID: only in the data of an S1, S2 or S3 record that is well
// formed (an even length, hexadecimal digits after the type, a byte count that matches the
// record's length), starting on a byte boundary of the data. The placeholder may also be split
// across the end of one such record's data and the start of the next line's, when that line is
// such a record too and its address follows the first record's data in memory: the bytes are
// then "9999" in the pen's memory as well. Anywhere else (the header, an address, the count, the
// checksum, between two bytes) the same characters are program code or no data at all.

// The record with the first placeholder in its data replaced by `idHex` and its checksum (its
// last two characters) recomputed over the hexadecimal pairs from the third character on; the
// record as it is when its data holds no whole placeholder.
QByteArray stampRecord(const QByteArray& record, const QByteArray& idHex);

// The stamped copy of an image text: the first placeholder takes the ID (one record, or the two
// records it is split across, each with its checksum renewed), every other line is copied as it
// is. A line ends at CR, CR LF or LF; every line of the copy ends with CR LF. Nothing when the
// image has no placeholder where it may take the ID.
std::optional<QByteArray> stampImage(const QByteArray& image, const QString& penId);

// Deletes the stamped copy under any letter case of its name; a missing file is no fault.
void removeStampedCopies(const QString& folder);

struct StampResult {
    QString copyPath; // the stamped copy that was written, empty when none was
    QString error;    // the message for the user when the copy could not be made
    bool ok() const { return !copyPath.isEmpty(); }
};

// Writes the stamped copy of the program image `imageName` (found in the application folder
// without regard to case) with the ID `penId`. The copy is written under a temporary name and
// takes its place only when complete, so the loader is never handed half a copy; it gets the mode
// of any new file of the user (0666 less the umask). An image without a place for the ID gives
// no copy and a message naming the image.
StampResult SettPennId(const Services& services, const QString& imageName, const QString& penId);

} // namespace velkar
