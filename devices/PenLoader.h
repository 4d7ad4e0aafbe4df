#pragma once

#include <QObject>
#include <QString>

namespace velkar {

// The pen loader control: wakes the pen, asks it for its OS version and loads image files into
// it over the dock's COM port. Every answer comes back through its one event, ProgressStatus,
// from the event loop: during a call or afterwards while the caller processes pending events.
class PenLoader : public QObject {
    Q_OBJECT
public:
    enum DispatchId : int {
        PortId = 1,
        FileNameId = 2,
        LoadFileId = 4,
        QueryOsVersionId = 6,
        WakeUpId = 9
    };

    using QObject::QObject;

    virtual void setPort(qint16 comPort) = 0;              // dispatch id 1, always set first
    virtual void setFileName(const QString& fullPath) = 0; // dispatch id 2
    // Starts loading the image named by FileName; events less than 10 s apart follow, with
    // Percentage 0 to 100, and Status 1000 or 1020 on the event that ends the load.
    virtual void LoadFile() = 0; // dispatch id 4
    // Within 10 s an event whose text begins with the pen's OS type ("LBB", "XAQ" or "XBQ").
    virtual void QueryOsVersion() = 0; // dispatch id 6
    // Within 10 s an event whose text contains "COMPLETE" once the pen is awake.
    virtual void WakeUp() = 0; // dispatch id 9

signals:
    void ProgressStatus(qint16 Comport, qint16 Percentage, qint16 Status,
                        const QString& bstrStatusMsg);
};

} // namespace velkar
