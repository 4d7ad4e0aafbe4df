#pragma once

#include "devices/PortSetup.h"
#include "devices/controls/DockHost.h"

namespace velkar {

// The ports as the maker's controls see them. The controls most likely open a port by its name
// "COMn", which reaches only COM1 to COM9; under Wine a port leads to the Unix device that
// Wine's Ports key (or its own link) names, and the user can set that key here.
class ControlsPortSetup final : public PortSetup {
public:
    explicit ControlsPortSetup(dock::DockHost& host) : host_(host) {}

    QString dialogNote() const override;
    QString warning(qint16 port) const override;
    QString problem(qint16 port) const override;
    bool canMap() const override;
    QStringList devices() const override;
    bool map(qint16 port, const QString& device, QString& error) override;

private:
    dock::PortMapFailure mapPort(qint16 port, const QString& device);
    const dock::DockOptions& options() const { return host_.options(); }
    const dock::PortTexts& texts() const { return options().portTexts; }
    dock::DockHost& host_;
};

} // namespace velkar
