#pragma once

#include "collect/FetchOutcome.h"
#include "collect/FetchRecord.h"
#include "collect/FetchState.h"
#include "collect/FetchView.h"
#include "core/Services.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>

namespace velkar {

// What becomes of the file the pen sent: proven, replied to, listed, logged and named, or kept
// back from everything downstream.

// A received file as the fetch has read it back.
struct ReceivedFile {
    QString path;
    QByteArray bytes;
    QDateTime writeCheckPassed;
};

// The file the pen sent into `dataMappe`: PLDATA.OPL, its name compared without regard to case.
// When none came, `path` is empty and `whyNone` says why, as the user is told.
struct Arrived {
    QString path;
    QString whyNone;
};
Arrived findReceived(const QString& dataMappe);

// The reply goes out only when our copy of the received file is proven; otherwise the pen keeps
// its data.
FetchOutcome replyAndHandOn(Services& services, FetchView& view, const FetchState& fetch,
                            FetchRecordKeeper& record, ReceivedFile file);

} // namespace velkar
