#pragma once

#include "devices/PenLoader.h"
#include "devices/controls/DockHost.h"

namespace velkar {

// The pen maker's pen loader control, reached through the dock host. Port goes as a 16-bit
// integer, by value or by reference as the caller passes it; FileName as the host's path.
class ControlsPenLoader final : public PenLoader {
    Q_OBJECT
public:
    static inline const QString kProgId = QStringLiteral("LoadDllLib_1_1Ctl.LoadDll");

    explicit ControlsPenLoader(dock::DockHost& host, QObject* parent = nullptr);

    void setPort(qint16 comPort) override;
    void setPortByReference(qint16& comPort) override;
    void setFileName(const QString& fullPath) override;
    void LoadFile() override;
    void QueryOsVersion() override;
    void WakeUp() override;

private:
    void onEvent(const dock::HostLine& line);

    dock::DockHost& host_;
    dock::DockControl control_;
};

} // namespace velkar
