#pragma once

#include "app/CheckLine.h"
#include "core/Services.h"
#include "devices/controls/DockOptions.h"

#include <QList>
#include <QString>

namespace velkar {

// What a command says when no data folder is stored or given.
QString noDataFolderText();

// "ok", "advarsel" or "feil".
QString statusWord(CheckLine::Status status);

// What the self-check looks at: the port and data folder of this run (the stored ones unless
// the command line gave others), and the dock: the maker's controls as `dockOptions` describe
// them, or the virtual pen when there are none.
struct SelfCheckInput {
    QString portText;
    QString dataFolder;
    const dock::DockOptions* dockOptions = nullptr;
};

// Every check that can be made without waking the pen, in the order a fetch meets them: the
// port, the data folder (chosen, no other fetch in it or on the port, writable, its file system
// and its locks, its free space), the dock (which, its host, Wine and its prefix), where the
// port leads under Wine, and the pen's images for the maintenance page. The pen is never woken
// and nothing is left behind: the fetch's own locks and write check are made and undone.
QList<CheckLine> runSelfCheck(Services& services, const SelfCheckInput& input);

} // namespace velkar
