#pragma once

#include "common/Clock.h"
#include "devices/virtual/PenState.h"
#include "devices/virtual/PenStore.h"

#include <functional>
#include <vector>

namespace velkar {

// One event that a virtual control will deliver, `at` seconds after the call that started the
// operation (before the speed-up is applied).
struct DeviceStep {
    double at = 0;
    qint16 percent = 0; // the progress count or percentage
    qint16 status = 0;  // the loader's status; for the pen link 0 (progress) or a final code
    QString text;
    qint32 bytes = 0;   // bytes carried so far
    bool final = false; // the step that ends the operation and carries its effect
};
using DevicePlan = std::vector<DeviceStep>;

// Realistic timings of the pen, in seconds before the speed-up.
namespace pen_timing {
inline constexpr double kQueryAnswer = 0.8;
inline constexpr double kWakeUpAnswer = 1.5;
inline constexpr double kAwakeFor = 60.0; // not sped up: the program's own waits are real
inline constexpr double kLinkHandshake = 0.5;
inline constexpr int kLineBitsPerByte = 10; // start bit, 8 data bits, stop bit
inline constexpr double kLoadStart = 0.3;
inline constexpr double kLoadErase = 2.0; // an OS load erases the pen's flash first
inline constexpr double kLoadStep = 0.8;
inline constexpr int kLoadMinSteps = 10;
} // namespace pen_timing

// The pen in its virtual dock, shared by the virtual pen link and the virtual pen loader. It
// re-reads its state folder when an operation starts, so that changes made by the command-line
// tool reach a running program, and saves the state whole at every change.
class VirtualPen {
public:
    VirtualPen(const Clock& clock, const QString& stateFolder, double speedUp = 1.0);

    // VELKAR_VIRTUAL_PEN_SPEEDUP, a factor from 0.1 to 1000 (1 when unset or invalid).
    static double speedUpFromEnvironment();

    // Re-reads the state folder; called when an operation starts.
    const PenState& reload();
    const PenState& state() const { return state_; }
    // Re-reads the state, applies the change and saves it; false when it could not be saved
    // (the pen then keeps the change in memory).
    bool update(const std::function<void(PenState&)>& change);

    QDateTime penNow() const { return state_.penNow(clock_.localNow()); }
    QDateTime workstationNow() const { return clock_.localNow(); }

    // Wake-up: the pen answers on the link from now on until it has been idle for a while.
    bool isAwake() const { return clock_.elapsed() < awakeUntil_; }
    void keepAwake(double seconds) { awakeUntil_ = clock_.elapsed() + seconds; }

    // Pacing delay in real seconds for a device time.
    double paced(double seconds) const { return seconds / speedUp_; }

    // The faults that shape a plan: a burst for every plan; for a transfer (a receive, a send
    // or a load) also percentages out of range and a stall.
    DevicePlan withFaults(DevicePlan plan, bool transfer) const;

    QString stateFolder() const { return store_.folder(); }

private:
    const Clock& clock_;
    PenStore store_;
    PenState state_;
    bool loaded_ = false;
    double speedUp_;
    double awakeUntil_ = -1;
};

} // namespace velkar
