#pragma once

#include "collect/FetchTexts.h"
#include "common/Dialogs.h"

#include <QString>
#include <QStringList>

namespace velkar {

// One line of the self-check: what was looked at, how it stands, what was found and, for a
// warning or a fault, what to do (the same text the fetch or the dock would show).
struct CheckLine {
    enum class Status { Ok, Warning, Fault };
    QString name;
    Status status = Status::Ok;
    QString found;
    QString remedy;
};

namespace check {

// The dialogs of the checks: what the fetch would say is kept, not shown, and a question is
// answered "Nei" (the check changes nothing).
class KeptDialogs final : public Dialogs {
public:
    void message(const QString& text, Icon) override { said.append(text); }
    bool askYesNo(const QString&) override { return false; }
    QString inputBox(const QString&, const QString&, const QString&) override { return {}; }
    // What was said since the last call, as one text.
    QString take() {
        const QString text = said.join(kNewLine);
        said.clear();
        return text;
    }
    QStringList said;
};

// A line that is in order, a warning and a fault.
inline CheckLine ok(const QString& name, const QString& found) {
    return {name, CheckLine::Status::Ok, found, {}};
}

inline CheckLine warning(const QString& name, const QString& found, const QString& remedy) {
    return {name, CheckLine::Status::Warning, found, remedy};
}

inline CheckLine fault(const QString& name, const QString& found, const QString& remedy) {
    return {name, CheckLine::Status::Fault, found, remedy};
}

} // namespace check
} // namespace velkar
