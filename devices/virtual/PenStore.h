#pragma once

#include "devices/virtual/PenState.h"

#include <QString>

namespace velkar {

// The virtual pen's folder: where it keeps its state between runs, and how the program and the
// command-line tool share it. The state is one file, replaced whole at every change, so a
// program killed half-way leaves either the old state or the new one.
class PenStore {
public:
    explicit PenStore(QString folder) : folder_(std::move(folder)) {}

    // VELKAR_VIRTUAL_PEN_DIR when set, otherwise "Velkar/virtual-pen" in the user's data folder.
    static QString defaultFolder();

    QString folder() const { return folder_; }
    QString stateFilePath() const;

    // The saved state. A first run creates a sample pen and saves it. A damaged state file is
    // kept aside as "pen.json.skadet", reported on stderr and replaced by a fresh sample pen.
    // A folder that cannot be used is reported on stderr; the pen then lives in memory.
    PenState load(const QDateTime& workstationNow);

    // Replaces the saved state whole; false and a reason on stderr and in `error` on failure.
    bool save(const PenState& state, QString* error = nullptr);

    // True after a save failed, until one succeeds: the saved state is then not to be trusted
    // and a running pen keeps the state it holds in memory.
    bool lastSaveFailed() const { return lastSaveFailed_; }

private:
    PenState startAfresh(const QDateTime& workstationNow, const QString& problem);

    QString folder_;
    QString lastReportedProblem_; // each problem is reported once, not at every operation
    bool lastSaveFailed_ = false;
};

} // namespace velkar
