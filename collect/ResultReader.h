#pragma once

#include "collect/FetchState.h"
#include "collect/FetchView.h"
#include "core/Services.h"

#include <QByteArray>

namespace velkar {

// The result reader: lists the received file's records, appends a dated entry of them to
// OPL.log in DataMappe and reports the pen ID, the battery voltage and the number of codes. It
// works on the file's bytes as the fetch has read them back: the list, the results and the log
// hold exactly these bytes, not what the file may hold by the time of a new reading. A log that
// cannot be written is reported to the user; the results are reported in any case, so that the
// pen ID shown never is an earlier one.

// Whether the reader writes the log entry of a received file: not for one that is not handed
// on, whose records the pen still holds and gives again.
enum class LogEntry { Write, Skip };

struct ReadResult {
    FetchResults results; // what the panel shows
    bool logged = true;   // the entry is written whole (or none was asked for)
};

ReadResult Visdata(Services& services, FetchView& view, const FetchState& fetch,
                   const QByteArray& content, LogEntry entry = LogEntry::Write);

} // namespace velkar
