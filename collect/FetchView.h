#pragma once

#include "core/View.h"

#include <QByteArray>
#include <QString>

#include <vector>

namespace velkar {

// What a received file gave: the pen's ID, its battery voltage and the number of codes.
struct FetchResults {
    QString penId;
    float voltage = 0;
    qint32 codes = 0;
};

// The stages of a fetch, as its status tells them.
enum class FetchStage {
    Waiting,   // the fetch display is prepared; nothing has been asked of the pen yet
    Waking,    // the pen has been told to wake up and is given its time
    Receiving, // the pen's file is coming in
    Ended,     // the fetch is over, however it went
};

// The status text of a stage ("Venter på OPL", ...); empty for the end, which clears it.
QString fetchStageText(FetchStage stage);

// What a fetch reports while it runs, to whoever watches it: the window shows it on its fetch
// page (the status text, the bar, the record list and the result panel); the command line
// prints some of it. A watcher overrides what it shows; the rest does nothing.
class FetchView : public virtual View {
public:
    // A new stage. The first one, Waiting, also makes the status and the bar visible, with the
    // bar at 0 and the record list emptied.
    virtual void stageChanged(FetchStage) {}
    // The receive's progress, 0 to 100.
    virtual void progressChanged(int /*percent*/) {}

    // The received records: the list is emptied, then filled piece by piece. Line i begins at
    // starts[i] in `bytes` and runs to the next carriage return or to the end of `bytes`.
    virtual void recordsCleared() {}
    virtual void recordsReceived(QByteArray /*bytes*/, std::vector<qsizetype> /*starts*/) {}

    // What the received file gave: cleared when a fetch starts, found once a file was read.
    virtual void resultsCleared() {}
    virtual void resultsFound(const FetchResults&) {}

protected:
    ~FetchView() = default;
};

} // namespace velkar
