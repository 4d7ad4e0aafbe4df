#pragma once

#include <QObject>
#include <QString>

namespace velkar {

// What the pen loader's last ProgressStatus event said, and when: the handler records it, and
// the transfer's waits poll it. Whoever runs the maintenance procedures (the window, the command
// line) makes one and has it follow the loader (followPenLoader).
class LoaderState final : public QObject {
    Q_OBJECT
public:
    explicit LoaderState(QObject* parent = nullptr) : QObject(parent) {}

    qint16 LasterStatus = 0;  // Status of the last loader event
    qint16 LasterProsent = 0; // Percentage of the last loader event
    double LasterTid = 0;     // elapsed-time clock reading of the last loader event
    // The text of the last loader event: the loader's answer, which the pen's type and the
    // wake-up are read from. The type detection clears it right before its query, as it clears
    // the status shown, so that only the answer to that query counts.
    QString LasterSvar;
};

} // namespace velkar
