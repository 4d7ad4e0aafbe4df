#pragma once

#include <QObject>

namespace velkar {

// What the pen loader's last ProgressStatus event said, and when: the handler records it, and
// the transfer's waits poll it. connectMaintenance makes one for the window; it lives as long as
// the window does.
class LoaderState final : public QObject {
    Q_OBJECT
public:
    explicit LoaderState(QObject* parent = nullptr) : QObject(parent) {}

    qint16 LasterStatus = 0;  // Status of the last loader event
    qint16 LasterProsent = 0; // Percentage of the last loader event
    double LasterTid = 0;     // elapsed-time clock reading of the last loader event
};

} // namespace velkar
