#pragma once

#include "devices/PenLink.h"
#include "devices/controls/DockHost.h"

namespace velkar {

// The pen maker's pen link control, reached through the dock host. Properties go as 16-bit or
// 32-bit integers as given; ReceiveFiles passes (mode as 32-bit, the folder by reference as the
// host's path, the pattern) and takes the folder back as a local path; SendFiles passes the list
// of texts as one array. A failure of the dock itself gives a negative result (dock::FaultCode),
// after the user has been told what to do.
class ControlsPenLink final : public PenLink {
    Q_OBJECT
public:
    static inline const QString kProgId = QStringLiteral("NETOLibCtl.NetoCtl");

    explicit ControlsPenLink(dock::DockHost& host, QObject* parent = nullptr);

    void SetProperty(int dispatchId, Value value) override;
    qint16 ReceiveFiles(qint32 mode, QString& folder, const QString& pattern) override;
    qint16 SendFiles(const QStringList& files, const QString& pattern) override;

private:
    void onEvent(const dock::HostLine& line);
    qint16 resultOf(const std::optional<dock::HostLine>& answer, const QString& member);

    dock::DockHost& host_;
    dock::DockControl control_;
};

} // namespace velkar
