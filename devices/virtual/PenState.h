#pragma once

#include "devices/PenLoader.h"

#include <QByteArray>
#include <QDateTime>
#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <array>
#include <optional>

namespace velkar {

// Faults of the virtual pen that can be switched on for tests and demonstrations.
struct PenFaults {
    qint16 receiveError = 0;        // not 0: ReceiveFiles answers with this error number
    bool noAnswer = false;          // the pen never answers the pen link
    int stallPercent = -1;          // 0..100: progress stops once it reaches this percentage
    bool burst = false;             // events come several at one instant
    bool noComplete = false;        // the wake-up never answers "COMPLETE" and the pen sleeps on
    bool status1020 = false;        // a load ends with status 1020 instead of 1000
    bool percentOutOfRange = false; // percentages and counts run below 0 and above 100
    bool silentLoader = false;      // the loader reports nothing and does nothing
    // The link writes the received file straight into place and reports completion even when
    // the write failed, leaving what it managed to write: a careless driver on a full disk.
    bool writeIgnoresErrors = false;

    bool operator==(const PenFaults&) const = default;
    // The names of the faults that are on, as the command-line tool spells them.
    QStringList namesOn() const;
};

// One fault of the virtual pen, described once: the state's reader and writer, namesOn() and
// the command-line tool's parser and help all go through kPenFaults.
struct PenFaultInfo {
    enum Kind { Flag, Number };
    const char* name;    // as the command-line tool takes it and namesOn() gives it
    const char* key;     // the key in the stored state
    const char* meaning; // for the tool's help
    Kind kind;
    bool PenFaults::*flag = nullptr; // a Flag's member
    // A Number: its accessors, the value that means off, the range the tool accepts besides
    // off, and one value inside the range that is refused.
    int (*get)(const PenFaults&) = nullptr;
    void (*set)(PenFaults&, int) = nullptr;
    int off = 0;
    int min = 0;
    int max = 0;
    int refused = 0;
    // Added to the state later: a stored state without it reads as off.
    bool mayBeMissing = false;

    // Whether a Number's value may be stored and set.
    bool accepts(int value) const {
        return value == off || (value >= min && value <= max && value != refused);
    }
};
extern const std::array<PenFaultInfo, 9> kPenFaults;

// Everything the virtual pen remembers between runs.
struct PenState {
    QString type = PenLoader::kTypeLbb;         // OS type: "LBB", "XAQ" or "XBQ"
    QString version = QStringLiteral("V02.37"); // OS version as the query reports it
    QString id = QStringLiteral("0001");        // four digits, from the loaded program image
    qint16 port = 1;                            // COM port of the virtual dock
    QString battery = QStringLiteral("3.95");   // battery voltage, four characters
    qint64 clockOffsetSeconds = 0;              // pen clock minus workstation clock
    QStringList records;                        // the pen's memory, one line per scan
    PenFaults faults;

    bool operator==(const PenState&) const = default;

    QDateTime penNow(const QDateTime& workstationNow) const {
        return workstationNow.addSecs(clockOffsetSeconds);
    }
};

// Values the state accepts; the command-line tool checks its input with these.
bool isPenType(const QString& text);
bool isPenId(const QString& text);
bool isPenVersion(const QString& text);
// A battery voltage from 0 to 9.99, written as four characters ("3.95"); empty when invalid.
QString batteryText(const QString& input);

QJsonObject toJson(const PenState& state);
// The state read from its JSON form; nothing and a reason when any part of it is damaged.
std::optional<PenState> penStateFromJson(const QJsonObject& json, QString* reason);

// A pen as a first run finds it: an ID, a battery of 3.95 V and a round of sample scans.
PenState samplePen(const QDateTime& workstationNow);

// One scan line of the pen's memory (38 characters):
//   1-4 battery voltage, 6-15 date, 17-24 time, 26 kind ("K" checkpoint, "T" test label),
//   27-38 the scanned 12-digit code.
QString scanLine(const QString& battery, const QDateTime& penTime, const QString& code);

// Adds `count` checkpoint scans, the last one at `penNow`, earlier ones 45 s apart.
void addScans(PenState& state, int count, const QDateTime& penNow);

// Empties the pen's memory.
inline void emptyPen(PenState& state) {
    state.records.clear();
}

// The pen's data file PLDATA.OPL: the ID line (ID in columns 1-4, "i" in column 5, then type,
// version and the pen's clock) followed by the scans, each line ended by CR LF, one byte a
// character. Empty when the pen holds no scans: an empty pen sends no file.
QByteArray dataFileContent(const PenState& state, const QDateTime& penNow);

} // namespace velkar
