#pragma once

// A view that is no window: it shows nothing and keeps only what the benchmark checks afterwards,
// how many records arrived. The fetch and the transfers run through it as they would for a
// caller without any display, so that their own cost can be told apart from what the window
// spends on showing them.

#include "collect/FetchView.h"
#include "maintain/MaintenanceView.h"

#include <QByteArray>
#include <QString>

#include <utility>
#include <vector>

namespace velkar::bench {

class QuietView final : public FetchView, public MaintenanceView {
public:
    QuietView(QString portText, QString dataFolder)
        : portText_(std::move(portText)), dataFolder_(std::move(dataFolder)) {}

    void enableInput(bool) override {}
    void showBusy(bool) override {}

    QString portText() const override { return portText_; }
    QString dataFolderText() const override { return dataFolder_; }
    void setStatus(const QString&) override {}
    void showStatus(const QString&) override {}
    void setProgress(int) override {}
    void showProgress(int) override {}
    void clearLines() override { lines = 0; }
    void appendLines(QByteArray, std::vector<qsizetype> starts) override {
        lines += static_cast<qint64>(starts.size());
    }
    void hideResults() override {}
    void showResults(const QString&, const QString&, qint32) override {}

    QString shownPortText() const override { return portText_; }
    void setLoaderStatus(const QString&, bool) override {}
    void setTransferProgress(int) override {}
    void showTransferProgress() override {}

    qint64 lines = 0; // records received by the last fetch

private:
    QString portText_;
    QString dataFolder_;
};

} // namespace velkar::bench
