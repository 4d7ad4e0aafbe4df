#pragma once

#include <QObject>
#include <QString>

namespace velkar {

// The fields that the fetch's handlers share: the click of OPL, its waits and the pen link's
// events. connectDataFetch makes one for the window; it lives as long as the window does.
class FetchState final : public QObject {
    Q_OBJECT
public:
    explicit FetchState(QObject* parent = nullptr) : QObject(parent) {}

    bool MappeNektet = false; // the data folder failed the write check of the current fetch
    QString DataMappe;        // the data folder, ending in the separator
    qint16 NetoAntall = 0;    // last Count of the pen link's progress event
    bool NetoFerdig = false;  // the pen link reported the transfer complete
    double NetoTid = 0;       // elapsed-time clock reading the fetch's waits count from
    qint16 NetoFrist = 0;     // seconds the fetch waits without pen link progress
};

} // namespace velkar
