#pragma once

#include "collect/FetchView.h"
#include "collect/ResultLines.h"
#include "common/Cp1252.h"
#include "maintain/MaintenanceView.h"

#include <QByteArrayList>
#include <QStringList>

namespace velkar::test {

// A view of the fetch that is no window: it keeps what the window would show (the status, the
// bar, the list, the result panel, whether input is enabled and the pointer busy), for the tests
// of the procedures. What the window makes of each report is tested on the window itself.
class RecordingFetchView final : public FetchView {
public:
    void enableInput(bool enabled) override { inputEnabled = enabled; }
    void showBusy(bool busy) override { this->busy = busy; }
    void stageChanged(FetchStage stage) override {
        if (stage == FetchStage::Waiting) {
            lines.clear();
            progress = 0;
            progressShown = true;
        }
        status = fetchStageText(stage);
        statuses.append(status);
    }
    void progressChanged(int percent) override { progress = percent; }
    void recordsCleared() override { lines.clear(); }
    // Each line runs from its start to the next carriage return or to the end of the piece.
    void recordsReceived(QByteArray bytes, std::vector<qsizetype> starts) override {
        for (const qsizetype start : starts) {
            const qsizetype end = bytes.indexOf('\r', start);
            lines.append(bytes.mid(start, end < 0 ? -1 : end - start));
        }
    }
    void resultsCleared() override { resultsShown = false; }
    void resultsFound(const FetchResults& found) override {
        resultsShown = true;
        penId = found.penId;
        voltage = voltageText(found.voltage);
        codes = found.codes;
    }

    // The list's rows as the window shows them.
    QStringList rows() const {
        QStringList texts;
        for (const QByteArray& line : lines)
            texts.append(fromCp1252(line));
        return texts;
    }

    bool inputEnabled = true;
    bool busy = false;
    QStringList statuses; // every status, in order
    QString status;       // the status as shown now
    int progress = 0;
    bool progressShown = true;
    QByteArrayList lines;
    bool resultsShown = false;
    QString penId;
    QString voltage;
    qint32 codes = -1;
};

} // namespace velkar::test
