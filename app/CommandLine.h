#pragma once

#include <QStringList>

namespace velkar::cli {

// What `velkar hent` and `velkar os-versjon` end with; the manual page and --help list them.
enum ExitCode : int {
    Emptied = 0,         // hent: fetched, and the pen told to empty itself; os-versjon: answered
    Stopped = 1,         // a fault in the data folder stopped the fetch before the receive
    Usage = 2,           // an unknown command or option, or an option without its value
    NotEmptied = 3,      // fetched, but the pen was not emptied and still holds its data
    NothingReceived = 4, // nothing usable came from the pen (os-versjon: no answer)
    NotSetUp = 5,        // no usable port, or no data folder that can be written
    Busy = 6,            // another fetch holds the data folder or the dock's port
    DockMissing = 7,     // the dock's program or the pen's control is missing or cannot start
    QuestionRefused = 8, // the run needed an answer from a person; it answered "Nei"
    NotHandedOn = 9,     // fetched and the pen emptied, but the log or the file's name failed
    CheckFailed = 10,    // sjekk: at least one check found a fault
};

// Whether the program's arguments (without the program's name) ask for the command line rather
// than the window: a command (hent, os-versjon) or the help.
bool wanted(const QStringList& arguments);

// Runs the command the arguments name and returns its exit code. Needs a QCoreApplication; no
// display.
int run(const QStringList& arguments);

// The text of --help.
QString helpText();

} // namespace velkar::cli
