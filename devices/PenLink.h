#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

#include <array>
#include <variant>

namespace velkar {

// The pen link control: carries files between the workstation and the pen in its dock over
// the dock's COM port. The window reaches its members by dispatch id, so this contract names
// them the same way. Events reach the window from the event loop: during a call or afterwards
// while the caller processes pending events, never from inside a property set.
//
// Everything that crosses this boundary is named here; the program and every implementation
// (devices/virtual/, devices/controls/) use these names and spell none of the values again.
class PenLink : public QObject {
    Q_OBJECT
public:
    // Property values come in the two integer widths the control takes, always by value.
    using Value = std::variant<qint16, qint32>;

    enum DispatchId : int {
        Port = 1,       // property, 16-bit: the dock's COM port
        BaudRate = 2,   // property, 32-bit: line speed in bits per second
        Property3 = 3,  // property, 16-bit: meaning not known; the value the program sets
        Property4 = 4,  // property, 16-bit: meaning not known; the value the program sets
        Property5 = 5,  // property, 16-bit: meaning not known; the value the program sets
        Property6 = 6,  // property, 32-bit: meaning not known; the value the program sets
        Property7 = 7,  // property, 32-bit: meaning not known; the values the program sets
        Property8 = 8,  // property, 32-bit: meaning not known; the value the program sets
        Property9 = 9,  // property, 32-bit: meaning not known; the value the program sets
        ReceiveId = 10, // the operation ReceiveFiles
        SendId = 11,    // the operation SendFiles
    };

    // One property set: its dispatch id and the value in the width the control takes.
    struct Setting {
        DispatchId id;
        Value value;
    };

    // The baud rate the program sets.
    static constexpr qint32 kBaudRate = 19200;
    // The nine properties the fetch sets, in this order, before the pen is woken. The Port
    // entry only gives the width: the fetch sets the dock's port from its settings there.
    static constexpr std::array<Setting, 9> kFetchSettings{{
        {BaudRate, qint32{kBaudRate}},
        {Property4, qint16{8}},
        {Port, qint16{0}},
        {Property9, qint32{1}},
        {Property3, qint16{0}},
        {Property6, qint32{1000}},
        {Property7, qint32{10000}},
        {Property8, qint32{5}},
        {Property5, qint16{0}},
    }};
    // Set once more just before the send.
    static constexpr Setting kBeforeSend{Property7, qint32{3000}};

    // ReceiveFiles' first argument (32-bit, by value).
    static constexpr qint32 kReceiveMode = 1;
    // The fixed text both operations take as their last argument, by value.
    static inline const QString kPattern = QStringLiteral("&&&&&&");
    // The pen's data file, as the receive leaves it in the folder.
    static inline const QString kDataFileName = QStringLiteral("PLDATA.OPL");
    // The reply the program sends back: one line "OK" and CR LF, a bare name in the process's
    // current working folder. Its arrival tells the pen to empty its memory and set its clock.
    static inline const QString kReplyFileName = QStringLiteral("OK.txt");
    // The code of the dock's test label (columns 27 to 38 of a scan line of the data file). The
    // pen stores scans of it like any other; the program leaves those lines out.
    static inline const QString kTestLabelCode = QStringLiteral("121223233434");

    // ReceiveFiles and SendFiles: 1 is success; any other value is a communication error number.
    static constexpr qint16 kResultOk = 1;
    // Results below zero come from the dock rather than from the pen. These three say that the
    // dock cannot talk to the pen at all: its program is missing or does not start, the pen's
    // control cannot be created, or the port leads to no device the user may use.
    static constexpr qint16 kResultHostMissing = -1;
    static constexpr qint16 kResultControlMissing = -2;
    static constexpr qint16 kResultPortUnusable = -5;
    // TransferStatus: the StatusCode that ends a receive or send well. The program reads no other.
    static constexpr qint16 kStatusComplete = 1000;

    using QObject::QObject;

    // Sets a property by its dispatch id, by value; the control keeps it until set again.
    virtual void SetProperty(int dispatchId, Value value) = 0;

    // Dispatch id 10. Receives the pen's file into `folder` as kDataFileName. `mode` is
    // kReceiveMode (32-bit, by value); the folder comes by reference: the control may change it,
    // and the caller goes on with what it holds afterwards; `pattern` is kPattern, by value.
    // The result is taken as 16-bit: kResultOk, or a communication error number.
    virtual qint16 ReceiveFiles(qint32 mode, QString& folder, const QString& pattern) = 0;

    // Dispatch id 11. Sends files to the pen, both arguments by value: `files` holds two texts,
    // position 0 empty and position 1 the bare name of a file in the process's current working
    // folder (kReplyFileName); `pattern` is kPattern. The program does not examine the result.
    virtual qint16 SendFiles(const QStringList& files, const QString& pattern) = 0;

signals:
    // Count (16-bit) is the progress from 0 to 100; the first and third are not read.
    void TransferProgress(qint32 first, qint16 Count, qint32 third);
    // StatusCode (16-bit): kStatusComplete when done; the text and the last two are not read.
    void TransferStatus(qint16 StatusCode, const QString& StatusText, qint32 third, qint32 fourth);
};

} // namespace velkar
