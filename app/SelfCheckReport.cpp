/*
 * Builds the report as lists of lines, one list for each section, and saves the joined text to a
 * file. Building it does real work: it may run Wine and wait for it, and it reads the settings
 * store and the dock's trace at that moment. `settings` must be set, while null dock options are
 * allowed. ReportFile is used in the order open, then write once; faultText serves a failure of
 * either.
 */
#include "app/SelfCheckReport.h"

#include "common/Dialogs.h"
#include "devices/controls/DockTrace.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QSysInfo>

#include <algorithm>

namespace velkar {
namespace {

// An upper limit; the section's heading gives the number of lines actually read.
constexpr int kTraceLines = 200;
// Wine answers --version at once; a Wine that hangs must not hold up the report for long.
constexpr int kWineVersionMs = 5000;
const QString kLicencePrefix = QStringLiteral("Lisens.");

// The leading line break leaves a blank line above each section once the lines are joined.
QString heading(const QString& title) {
    return QStringLiteral("\n== %1 ==").arg(title);
}

// Blocks the caller. Starting and finishing each have their own limit of 5000 ms, so up to 10
// seconds can pass before a silent Wine is killed. Every failure comes back as text, so the report
// is still made.
QString wineVersionOf(const QString& program) {
    QProcess wine;
    // With no input to read, the program cannot sit waiting for the terminal.
    wine.setStandardInputFile(QProcess::nullDevice());
    wine.start(program, {QStringLiteral("--version")});
    if (!wine.waitForStarted(kWineVersionMs))
        return QStringLiteral("%1 kan ikke kjøres").arg(program);
    if (!wine.waitForFinished(kWineVersionMs)) {
        wine.kill();
        // Waits for the killed process to end, since QProcess complains when it is destroyed while
        // its process still runs.
        wine.waitForFinished();
        return QStringLiteral("%1 --version svarte ikke innen %2 sekunder")
            .arg(program)
            .arg(kWineVersionMs / 1000);
    }
    // Only standard output is read, and the exit code is not looked at. Trimming also removes a
    // carriage return at the end of the line.
    const QString first =
        QString::fromUtf8(wine.readAllStandardOutput()).section(u'\n', 0, 0).trimmed();
    if (first.isEmpty())
        return QStringLiteral("%1 --version ga ingen versjon").arg(program);
    return QStringLiteral("%1 (%2)").arg(first, program);
}

// The first line of `wine --version` when the dock's host runs under Wine.
QString wineLine(const dock::DockOptions* options) {
    if (!options || options->wineProgram.isEmpty())
        return QStringLiteral("Wine: ikke brukt");
    // A name with a slash is taken as a path and tried as it is; a bare name such as wine64 is
    // looked up in PATH.
    const QString found = options->wineProgram.contains(u'/')
                              ? options->wineProgram
                              : QStandardPaths::findExecutable(options->wineProgram);
    if (found.isEmpty())
        return QStringLiteral("Wine: %1 finnes ikke").arg(options->wineProgram);
    return QStringLiteral("Wine: ") + wineVersionOf(found);
}

QStringList programLines(const ReportInput& input) {
    return {heading(QStringLiteral("Program og plattform")),
            QStringLiteral("Versjon: ") + input.version,
            QStringLiteral("System: ") + QSysInfo::prettyProductName(),
            QStringLiteral("Kjerne: %1 %2").arg(QSysInfo::kernelType(), QSysInfo::kernelVersion()),
            QStringLiteral("Prosessor: ") + QSysInfo::currentCpuArchitecture(),
            QStringLiteral("Bygget for: ") + QSysInfo::buildAbi(),
            wineLine(input.dockOptions)};
}

// A licence key is the customer's and is only told by its size: the supplier needs to know that
// one is stored, not the key.
QString shownValue(const SettingsEntry& entry) {
    // Hides the value by the start of the key, in upper or lower case: a 20-character value shows
    // as <skjult, 20 tegn>. A licence stored under a key that starts otherwise would be printed in
    // full.
    if (entry.key.startsWith(kLicencePrefix, Qt::CaseInsensitive))
        return QStringLiteral("<skjult, %1 tegn>").arg(entry.value.size());
    return entry.value;
}

QStringList settingsLines(const ReportInput& input) {
    QStringList lines{heading(QStringLiteral("Innstillinger i ") + input.settingsPlace)};
    QList<SettingsEntry> entries = input.settings->entries(kApplicationTitle);
    if (entries.isEmpty())
        return lines << QStringLiteral("Ingen innstillinger er lagret.");
    // Brings each section's entries together, as the loop writes a heading whenever the section
    // changes. Entries from sections B, A, B become A, B, B and get two headings, not three. Being
    // stable, the sort keeps the store's order within a section.
    std::stable_sort(entries.begin(), entries.end(),
                     [](const auto& a, const auto& b) { return a.section < b.section; });
    for (qsizetype i = 0; i < entries.size(); ++i) {
        if (i == 0 || entries[i].section != entries[i - 1].section)
            lines << u'[' + entries[i].section + u']';
        lines << entries[i].key + u'=' + shownValue(entries[i]);
    }
    return lines;
}

QStringList traceLines(const QString& folder) {
    const QString shownFolder = QDir::toNativeSeparators(folder);
    // The heading below counts these entries: with 37 in the trace it says 37, not 200.
    const QByteArrayList entries = dock::DockTrace(folder).lastEntries(kTraceLines);
    if (entries.isEmpty())
        return {heading(QStringLiteral("Dokkens sporing")),
                QStringLiteral("Ingen sporing ennå i %1.").arg(shownFolder)};
    QStringList lines{heading(QStringLiteral("Dokkens sporing, de siste %1 linjene i %2")
                                  .arg(entries.size())
                                  .arg(shownFolder))};
    for (const QByteArray& entry : entries)
        lines << QString::fromUtf8(entry);
    return lines;
}

} // namespace

QStringList checkLineTexts(const QList<CheckLine>& lines) {
    QStringList texts;
    for (const CheckLine& line : lines) {
        // Pads the status to nine characters, one more than «advarsel», so the names line up. The
        // nine blanks before a remedy match this width; change them together.
        texts << statusWord(line.status).leftJustified(9) + line.name + QStringLiteral(": ") +
                     line.found;
        // A remedy may hold several lines parted by CR LF. Blank ones are dropped, and an empty
        // remedy adds nothing.
        for (const QString& remedy : line.remedy.split(QStringLiteral("\r\n"), Qt::SkipEmptyParts))
            texts << QStringLiteral("         ") + remedy;
    }
    return texts;
}

QString reportText(const ReportInput& input) {
    QStringList lines{QStringLiteral("Rapport fra velkar sjekk"),
                      QStringLiteral("Laget: ") +
                          QDateTime::currentDateTime().toString(Qt::ISODate)};
    lines << programLines(input) << heading(QStringLiteral("Sjekker"))
          << checkLineTexts(input.lines) << settingsLines(input) << traceLines(input.traceFolder);
    // The lines are parted by a bare line feed; the file's text mode turns it into the platform's
    // line ending.
    return lines.join(u'\n') + u'\n';
}

// As text, so that Notepad on Windows shows the lines apart.
bool ReportFile::open() {
    return file_.open(QIODevice::WriteOnly | QIODevice::Text);
}

// A failed write skips the commit, which leaves any earlier file at the path as it was. The commit
// closes the file, so a second write would need a new open.
bool ReportFile::write(const QString& text) {
    return file_.write(text.toUtf8()) >= 0 && file_.commit();
}

// Shows the absolute path, so that someone who gave a relative name sees which folder was meant.
QString ReportFile::faultText() const {
    return QStringLiteral("Rapporten kan ikke skrives til %1. Velg en fil i en mappe du kan "
                          "skrive i.")
        .arg(QDir::toNativeSeparators(QFileInfo(file_.fileName()).absoluteFilePath()));
}

} // namespace velkar
