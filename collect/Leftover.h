#pragma once

#include "collect/FetchState.h"
#include "core/Services.h"

#include <QByteArray>
#include <QString>

#include <optional>

namespace velkar {

// A PLDATA.OPL that lies in the data folder when a fetch starts was left by a fetch that ended
// before the file got its name: the program was killed, or the PC died. The fetch's record in
// the data folder (collect/FetchRecord.h) tells what it holds:
//
// - The receive was never proven: the pen still holds every record of the file, whose last
//   record may be cut. Handed on, it would give the downstream program a cut record and then
//   the records twice. It is set aside under a name that program does not take
//   (setAsideFileName), kept out of OPL.log, and the fetch receives the data anew.
// - The file was proven, or an older version of the program left it with no record: once the
//   reply had gone out it held the only copy of those records. It is kept under a final name of
//   its own, built from its modification time and its pen ID, and its lines are logged once.
//
// A leftover that is kept is copied before the pen is woken, and the copy counts only when it
// is read back whole; PLDATA.OPL itself goes just before the receive, once its lines are
// logged, so that until the pen is talked to the folder stays as it was. An empty leftover
// holds nothing: it is neither kept nor set aside, only removed before the receive.
struct Leftover {
    QString path; // PLDATA.OPL as found
    QByteArray content;
    QString copyPath;    // the copy under its final name; empty for an empty leftover
    qint64 logSize = -1; // OPL.log's size before the entry of the fetch that left it, if recorded
    QString logError;    // why its lines could not be logged
};

struct LeftoverOutcome {
    std::optional<Leftover> leftover; // one that is kept, or an empty one
    bool failed = false;              // the fetch must stop; the user has been told why
};

// Before the pen is woken: sets a never proven leftover aside and tells the user, or copies a
// leftover that is kept. When that fails the user is told and the leftover is left untouched.
LeftoverOutcome takeLeftover(Services& services, const FetchState& fetch);

// Just before the receive: logs a kept leftover's lines and removes PLDATA.OPL, whose bytes are
// in the copy now. When PLDATA.OPL could not be removed the fetch must stop: why it could not,
// or empty.
QString clearLeftover(Services& services, const FetchState& fetch, Leftover& leftover);

// After the receive: tells the user where a kept leftover's data are, and when its lines could
// not be logged.
void reportLeftover(Services& services, const FetchState& fetch, const Leftover& leftover);

} // namespace velkar
