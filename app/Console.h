#pragma once

#include "collect/FetchView.h"
#include "common/Dialogs.h"
#include "maintain/MaintenanceView.h"

#include <QStringList>

#include <cstdio>

namespace velkar {

// The dialogs' texts break their lines with CR LF; a terminal, and a JSON reader, want line
// feeds.
QString forTerminal(QString text);

// Where the command line writes: its lines go to standard output, or all of them to standard
// error when standard output carries the one JSON object for a script (--json).
class ConsoleOutput {
public:
    explicit ConsoleOutput(bool jsonOnStandardOutput) : json_(jsonOnStandardOutput) {}

    // A line of what the procedure is doing or has found.
    void line(const QString& text) const { write(json_ ? stderr : stdout, text); }
    // A line about something that went wrong.
    void problem(const QString& text) const { write(stderr, text); }
    // The JSON object, on standard output.
    void json(const QByteArray& object) const;

private:
    static void write(std::FILE* stream, const QString& text);
    bool json_;
};

// The dialogs of a run without a window: messages are printed; a question or the ID prompt has
// nobody to answer it, so it is printed with the answer "Nei" (or no ID) and noted as refused.
class ConsoleDialogs final : public Dialogs {
public:
    explicit ConsoleDialogs(const ConsoleOutput& out) : out_(out) {}

    void message(const QString& text, Icon icon = Icon::None) override;
    bool askYesNo(const QString& text) override;
    QString inputBox(const QString& prompt, const QString& title,
                     const QString& defaultText) override;

    // Every message, as printed.
    const QStringList& messages() const { return messages_; }
    // A question was asked and refused.
    bool refusedQuestion() const { return refused_; }

private:
    const ConsoleOutput& out_;
    QStringList messages_;
    bool refused_ = false;
};

// The view of a fetch or an OS-version query on the terminal: the statuses as they come and the
// progress in steps of ten.
class ConsoleView final : public FetchView, public MaintenanceView {
public:
    explicit ConsoleView(const ConsoleOutput& out) : out_(out) {}

    void stageChanged(FetchStage stage) override;
    void progressChanged(int percent) override;
    void loaderStatusChanged(const QString& text, LoaderStatusFrom from) override;

private:
    const ConsoleOutput& out_;
    QString lastStatus_;
    int progressStep_ = -1; // the last tenth of the progress printed
};

} // namespace velkar
