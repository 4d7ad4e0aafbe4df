#include "devices/virtual/VirtualPen.h"

#include <QDebug>

namespace velkar {
namespace {

constexpr int kBurstSize = 4;

// Percentages of a faulty line: from -5 at the start to 115 at the end.
qint16 outOfRange(qint16 percent) {
    return static_cast<qint16>(percent * 6 / 5 - 5);
}

} // namespace

VirtualPen::VirtualPen(const Clock& clock, const QString& stateFolder, double speedUp)
    : clock_(clock), store_(stateFolder), speedUp_(speedUp > 0 ? speedUp : 1.0) {
    reload();
}

double VirtualPen::speedUpFromEnvironment() {
    const QString text = qEnvironmentVariable("VELKAR_VIRTUAL_PEN_SPEEDUP");
    if (text.isEmpty())
        return 1.0;
    bool ok = false;
    const double factor = text.toDouble(&ok);
    if (ok && factor >= 0.1 && factor <= 1000)
        return factor;
    qWarning().noquote() << QStringLiteral("Virtuell penn: VELKAR_VIRTUAL_PEN_SPEEDUP=%1 er "
                                           "ugyldig (0.1 til 1000); bruker 1.")
                                .arg(text);
    return 1.0;
}

const PenState& VirtualPen::reload() {
    // After a failed save the folder holds an older state than the pen itself.
    if (loaded_ && store_.lastSaveFailed())
        return state_;
    state_ = store_.load(clock_.localNow());
    loaded_ = true;
    return state_;
}

bool VirtualPen::update(const std::function<void(PenState&)>& change) {
    reload();
    change(state_);
    return store_.save(state_);
}

DevicePlan VirtualPen::withFaults(DevicePlan plan, bool transfer) const {
    const PenFaults& faults = state_.faults;
    if (transfer && faults.stallPercent >= 0) {
        // The line goes dead once the progress reaches the stall point: nothing more comes.
        for (size_t i = 0; i < plan.size(); ++i) {
            if (!plan[i].final && plan[i].percent >= faults.stallPercent) {
                plan.resize(i + 1);
                break;
            }
        }
        if (!plan.empty() && plan.back().final)
            plan.pop_back();
    }
    if (transfer && faults.percentOutOfRange) {
        for (DeviceStep& step : plan)
            step.percent = outOfRange(step.percent);
    }
    if (faults.burst) {
        // Several events at one instant: each group comes when its last event is due.
        for (size_t first = 0; first < plan.size(); first += kBurstSize) {
            const size_t last = std::min(plan.size(), first + kBurstSize) - 1;
            for (size_t i = first; i < last; ++i)
                plan[i].at = plan[last].at;
        }
    }
    return plan;
}

} // namespace velkar
