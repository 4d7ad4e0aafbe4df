#pragma once

#include "common/Scheduler.h"
#include "devices/PenLink.h"
#include "devices/virtual/VirtualPen.h"

#include <QMap>

#include <optional>

namespace velkar {

// The pen link of the virtual dock. A receive writes the pen's memory as PLDATA.OPL into the
// folder with progress paced like the serial line; a send of OK.txt empties the pen and sets
// its clock. The pen answers only on its dock's port and only while it is awake: the program
// wakes it through the loader first, as it must with a real pen.
class VirtualPenLink final : public PenLink {
    Q_OBJECT
public:
    // Results of ReceiveFiles and SendFiles.
    enum Result : qint16 {
        Ok = PenLink::kResultOk,
        NoPenOnPort = 2,     // the dock is on another COM port
        PenNotAnswering = 3, // the pen sleeps: it was not woken, or not lately
        FileNotFound = 4,    // the file to send is not in the current working folder
        BadArguments = 5,    // the file list is not (empty, bare file name)
    };
    // Codes of TransferStatus.
    enum Status : qint16 { Completed = PenLink::kStatusComplete, WriteFailed = 2001 };

    static constexpr int kDefaultBaudRate = PenLink::kBaudRate;

    VirtualPenLink(VirtualPen& pen, Scheduler& scheduler, QObject* parent = nullptr);

    void SetProperty(int dispatchId, Value value) override;
    qint16 ReceiveFiles(qint32 mode, QString& folder, const QString& pattern) override;
    qint16 SendFiles(const QStringList& files, const QString& pattern) override;

    // The last value set for a property, as a whole number; nothing when never set.
    std::optional<qint32> propertyValue(int dispatchId) const;

private:
    // Why the pen does not answer on this line now, or Ok.
    Result lineCheck() const;
    double bytesPerSecond() const;
    DevicePlan transferPlan(qint64 totalBytes, const QString& doneText) const;
    // Delivers the plan's events through the scheduler; `finish` runs just before the final
    // event and may turn it into a failure. A new operation cancels what is left of the last.
    void deliver(const DevicePlan& plan, std::function<void(DeviceStep&)> finish = {});
    void emitStep(const DeviceStep& step);

    VirtualPen& pen_;
    Scheduler& scheduler_;
    QMap<int, qint32> properties_;
    quint64 operation_ = 0;
};

} // namespace velkar
