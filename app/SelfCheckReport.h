#pragma once

#include "app/SelfCheck.h"
#include "core/SettingsStore.h"
#include "devices/controls/DockOptions.h"

#include <QList>
#include <QSaveFile>
#include <QString>
#include <QStringList>

namespace velkar {

// The self-check's lines for a person: the status, what was looked at and found, and under a
// warning or a fault what to do, indented. The terminal and the report show the same lines.
QStringList checkLineTexts(const QList<CheckLine>& lines);

// What the report for the pen's supplier is made of.
struct ReportInput {
    QList<CheckLine> lines;
    QString version;                                // as --version prints it
    const dock::DockOptions* dockOptions = nullptr; // null: the virtual pen
    SettingsStore* settings = nullptr;
    QString settingsPlace; // where the user finds the settings, for the supplier to name
    QString traceFolder;   // the dock's trace
};

// The report's text: the program's version and platform, Wine's version when the dock runs
// under Wine, the checks as printed, every stored setting (licence keys only by their size) and
// the end of the dock's trace. The supplier needs all of it to tell why a dock does not answer,
// and the user should not have to gather it by hand.
QString reportText(const ReportInput& input);

// The file the report goes to. It is opened before the checks, so that a path that cannot be
// written stops the command before anything is done, and replaced only by a whole report.
class ReportFile {
public:
    explicit ReportFile(const QString& path) : file_(path) {}

    bool open();
    bool write(const QString& text);
    // What the user reads when the file cannot be opened or written.
    QString faultText() const;

private:
    QSaveFile file_;
};

} // namespace velkar
