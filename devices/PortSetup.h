#pragma once

#include <QString>
#include <QStringList>

namespace velkar {

// What the dock in use knows about COM ports, for the port dialog: which device each port
// reaches, a port it cannot open, and (under Wine) mapping a port to the device the dock sits
// on. The virtual pen has none of this; the window then asks only for the number.
class PortSetup {
public:
    virtual ~PortSetup() = default;

    // A line or two for the port dialog: where the ports lead ("COM1 går til /dev/ttyUSB0");
    // empty when there is nothing to say.
    virtual QString dialogNote() const = 0;
    // A warning about choosing `port`, empty when there is none.
    virtual QString warning(qint16 port) const = 0;
    // Why `port` cannot reach a dock, naming the device and what to do; empty when it can.
    virtual QString problem(qint16 port) const = 0;

    // Whether the user can choose here which device a port leads to.
    virtual bool canMap() const = 0;
    // The devices a dock may sit on, most likely first.
    virtual QStringList devices() const = 0;
    // Leads `port` to `device`; false with a Norwegian reason in `error`.
    virtual bool map(qint16 port, const QString& device, QString& error) = 0;
};

} // namespace velkar
