#pragma once

// A view that is no window: it shows nothing and keeps only what the benchmark checks afterwards,
// how many records arrived. The fetch and the transfers run through it as they would for a
// caller without any display, so that their own cost can be told apart from what the window
// spends on showing them.

#include "collect/FetchView.h"
#include "maintain/MaintenanceView.h"

#include <QByteArray>

#include <vector>

namespace velkar::bench {

class QuietView final : public FetchView, public MaintenanceView {
public:
    void recordsCleared() override { lines = 0; }
    void recordsReceived(QByteArray, std::vector<qsizetype> starts) override {
        lines += static_cast<qint64>(starts.size());
    }

    qint64 lines = 0; // records received by the last fetch
};

} // namespace velkar::bench
