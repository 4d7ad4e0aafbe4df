#pragma once

#include "collect/FetchState.h"

#include <QString>
#include <QtGlobal>

namespace velkar {

// What the data folder records about the fetch that runs in it, in a small dot-named file beside
// the lock file: it tells the next fetch what a PLDATA.OPL that it finds there is. The fetch
// records "receiving" just before the receive and "proven" once its copy of the pen's file is
// proven, before the reply that empties the pen; it removes the record when it ends with no
// received file left in the folder. A program that is killed, or a PC that dies, leaves the
// record with the file.
struct FetchRecord {
    enum class Stage {
        None,      // no record: no fetch of this program left the file (or an older one did)
        Receiving, // the receive was never proven: the pen still holds everything in the file
        Proven,    // the file holds the pen's data, and the pen may have emptied itself
    };
    Stage stage = Stage::None;
    // Proven: the size of OPL.log before the fetch's entry was appended; -1 when not known.
    qint64 logSize = -1;
};

// The record's file in the data folder `folder` (ending in the separator).
QString fetchRecordPath(const QString& folder);

// The record in `folder`. Anything but a whole "proven" record, an empty or cut one included,
// reads as Receiving: the proven record is written whole or not at all.
FetchRecord readFetchRecord(const QString& folder);

// The record of the fetch that runs now, kept in its data folder from the write check to the
// end. At the end it is removed unless a received file is left in the folder: the record then
// tells the next fetch what that file is. The receive may have handed back another data folder;
// the record is looked after in both, and written in the one the fetch uses at the time.
class FetchRecordKeeper {
public:
    explicit FetchRecordKeeper(const FetchState& fetch);
    ~FetchRecordKeeper();
    FetchRecordKeeper(const FetchRecordKeeper&) = delete;
    FetchRecordKeeper& operator=(const FetchRecordKeeper&) = delete;

    // Records, on stable storage, that a receive starts. Why it could not, as the user is told,
    // or empty. A disk too full for the word still gets the record: an empty record reads as
    // Receiving too.
    QString receiving();

    // Records, on stable storage, that the received file is proven, with OPL.log's size before
    // the fetch's entry is appended. When that cannot be written the record is removed, which
    // leaves a file to the next fetch as a proven one too. When neither can be done the file is
    // not to be handed on: the record is made to read "receiving" again, and why, as the user is
    // told, is returned; else empty.
    QString proven();

private:
    const FetchState& fetch_;
    QString firstFolder_;
};

} // namespace velkar
