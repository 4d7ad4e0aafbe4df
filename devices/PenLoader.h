#pragma once

#include <QObject>
#include <QString>

namespace velkar {

// The pen loader control: wakes the pen, asks it for its OS version and loads image files into
// it over the dock's COM port. Every answer comes back through its one event, ProgressStatus,
// from the event loop: during a call or afterwards while the caller processes pending events.
//
// Everything that crosses this boundary is named here; the program and every implementation
// (devices/virtual/, devices/controls/) use these names and spell none of the values again.
class PenLoader : public QObject {
    Q_OBJECT
public:
    enum DispatchId : int {
        PortId = 1,           // property Port, 16-bit, by value or by reference
        FileNameId = 2,       // property FileName, text by value
        LoadFileId = 4,       // method LoadFile, no arguments
        QueryOsVersionId = 6, // method QueryOsVersion, no arguments
        WakeUpId = 9          // method WakeUp, no arguments, result not used
    };

    // ProgressStatus Status values that end a load; the program treats both alike.
    static constexpr qint16 kStatusLoaded = 1000;
    static constexpr qint16 kStatusLoaded1020 = 1020;
    // The text after WakeUp that says the pen is awake, found in any case.
    static inline const QString kAwakeText = QStringLiteral("COMPLETE");
    // The pen's OS types, the first three characters (in any case) of the answer to
    // QueryOsVersion.
    static inline const QString kTypeLbb = QStringLiteral("LBB");
    static inline const QString kTypeXaq = QStringLiteral("XAQ");
    static inline const QString kTypeXbq = QStringLiteral("XBQ");

    using QObject::QObject;

    virtual void setPort(qint16 comPort) = 0; // dispatch id 1, always set first
    // The same with the port passed by reference to the caller's 16-bit variable, which the
    // control may change; the OS-version query and the pen type detection pass it so.
    virtual void setPortByReference(qint16& comPort) { setPort(comPort); }
    virtual void setFileName(const QString& fullPath) = 0; // dispatch id 2
    // Starts loading the image named by FileName; events less than 10 s apart follow, with
    // Percentage 0 to 100, and Status kStatusLoaded or kStatusLoaded1020 on the event that ends
    // the load.
    virtual void LoadFile() = 0; // dispatch id 4
    // Within 10 s an event whose text begins with the pen's OS type (kTypeLbb, kTypeXaq or
    // kTypeXbq).
    virtual void QueryOsVersion() = 0; // dispatch id 6
    // Within 10 s an event whose text contains kAwakeText once the pen is awake.
    virtual void WakeUp() = 0; // dispatch id 9

signals:
    // Percentage and Status are 16-bit, all by value; Comport is not read.
    void ProgressStatus(qint16 Comport, qint16 Percentage, qint16 Status,
                        const QString& bstrStatusMsg);
};

} // namespace velkar
