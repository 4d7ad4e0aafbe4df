#pragma once

#include "collect/FetchView.h"
#include "common/Cp1252.h"
#include "maintain/MaintenanceView.h"

#include <QByteArrayList>
#include <QStringList>

namespace velkar::test {

// A view of the fetch that is no window: it keeps what the fetch showed, for tests of the
// procedures that test no window behaviour. What the window makes of each call is tested on the
// window itself.
class RecordingFetchView final : public FetchView {
public:
    void enableInput(bool enabled) override { inputEnabled = enabled; }
    void showBusy(bool busy) override { this->busy = busy; }
    QString portText() const override { return port; }
    QString dataFolderText() const override { return dataFolder; }
    void setStatus(const QString& text) override { statuses.append(text); }
    void showStatus(const QString& text) override { statuses.append(text); }
    void setProgress(int percent) override { progress = percent; }
    void showProgress(int percent) override { progress = percent; }
    void clearLines() override { lines.clear(); }
    // Each line runs from its start to the next carriage return or to the end of the piece.
    void appendLines(QByteArray bytes, std::vector<qsizetype> starts) override {
        for (const qsizetype start : starts) {
            const qsizetype end = bytes.indexOf('\r', start);
            lines.append(bytes.mid(start, end < 0 ? -1 : end - start));
        }
    }
    void hideResults() override { resultsShown = false; }
    void showResults(const QString& id, const QString& shownVoltage, qint32 count) override {
        resultsShown = true;
        penId = id;
        voltage = shownVoltage;
        codes = count;
    }

    // The list's rows as the window shows them.
    QStringList rows() const {
        QStringList texts;
        for (const QByteArray& line : lines)
            texts.append(fromCp1252(line));
        return texts;
    }

    QString port = QStringLiteral("1");
    QString dataFolder;
    bool inputEnabled = true;
    bool busy = false;
    QStringList statuses;
    int progress = -1;
    QByteArrayList lines;
    bool resultsShown = false;
    QString penId;
    QString voltage;
    qint32 codes = -1;
};

} // namespace velkar::test
