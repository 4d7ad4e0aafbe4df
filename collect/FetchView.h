#pragma once

#include "core/View.h"

#include <QByteArray>
#include <QString>

#include <vector>

namespace velkar {

// What the fetch tells whoever watches it, and the two things it reads from there: the port and
// the data folder the user has set. The window shows it on its fetch page (the status text, the
// bar, the record list and the result panel); the command line prints it.
class FetchView : public virtual View {
public:
    // The COM port number as the user set it, as text (the window keeps it as the Tag of OPL).
    virtual QString portText() const = 0;
    // The data folder as the user set it.
    virtual QString dataFolderText() const = 0;

    // The status text ("Venter på OPL", "Vekker OPL", ...); the empty text clears it.
    virtual void setStatus(const QString& text) = 0;
    // The status text, shown once it was hidden.
    virtual void showStatus(const QString& text) = 0;
    // The progress, 0 to 100, and whether it is shown at all.
    virtual void setProgress(int percent) = 0;
    virtual void showProgress(int percent) = 0;

    // The received records: the list is emptied, then filled piece by piece. Line i begins at
    // starts[i] in `bytes` and runs to the next carriage return or to the end of `bytes`.
    virtual void clearLines() = 0;
    virtual void appendLines(QByteArray bytes, std::vector<qsizetype> starts) = 0;

    // The result panel: hidden when a fetch starts, shown with what the received file gave.
    virtual void hideResults() = 0;
    virtual void showResults(const QString& penId, const QString& voltage, qint32 codes) = 0;

protected:
    ~FetchView() = default;
};

} // namespace velkar
