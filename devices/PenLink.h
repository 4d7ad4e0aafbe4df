#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

#include <variant>

namespace velkar {

// The pen link control: carries files between the workstation and the pen in its dock over
// the dock's COM port. The window reaches its members by dispatch id, so this contract names
// them the same way. Events reach the window from the event loop: during a call or afterwards
// while the caller processes pending events, never from inside a property set.
class PenLink : public QObject {
    Q_OBJECT
public:
    // Property values come in the two integer widths the control takes.
    using Value = std::variant<qint16, qint32>;

    enum DispatchId : int {
        Port = 1,       // 16-bit: the dock's COM port
        BaudRate = 2,   // 32-bit: line speed in bits per second
        ReceiveId = 10, // the operation ReceiveFiles
        SendId = 11,    // the operation SendFiles
    };

    using QObject::QObject;

    // Sets a property by its dispatch id, by value; the control keeps it until set again.
    virtual void SetProperty(int dispatchId, Value value) = 0;

    // Receives the pen's file into `folder`. The folder comes by reference: the control may
    // change it, and the caller goes on with what it holds afterwards. 1 means the receive went
    // well; any other value is a communication error number.
    virtual qint16 ReceiveFiles(qint32 mode, QString& folder, const QString& pattern) = 0;

    // Sends files to the pen: `files` holds two texts, position 0 empty and position 1 the bare
    // name of a file in the process's current working folder.
    virtual qint16 SendFiles(const QStringList& files, const QString& pattern) = 0;

signals:
    void TransferProgress(qint32 first, qint16 Count, qint32 third);
    void TransferStatus(qint16 StatusCode, const QString& StatusText, qint32 third, qint32 fourth);
};

} // namespace velkar
