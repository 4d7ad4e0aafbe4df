#pragma once

#include "core/Services.h"

#include <QString>
#include <QStringList>

namespace velkar {

// Where the pen's OS and program images and the stamped copy live. An installed program does not
// keep them beside its executable (users cannot write there): the images are looked up in a
// search path and the stamped copy is written in a private folder of the user's. A program
// folder given to the services (tests, demonstrations) holds both instead.

// The folders the images are looked up in, in order, each ending in the separator:
// $XDG_DATA_HOME/velkar/images (the user's own), then velkar/images in each system data folder
// ($XDG_DATA_DIRS: /usr/local/share, /usr/share). On Windows the program's own folder, then
// %LOCALAPPDATA%\velkar\images.
QStringList imageFolders(const Services& services);

// The image found first along the search path (its name compared without regard to case), or
// empty when no folder holds it.
QString findImage(const Services& services, const QString& imageName);

// The folder the stamped copy is written in, ending in the separator: $XDG_RUNTIME_DIR/velkar,
// else the cache folder's velkar. Made when missing, readable by the user only. On Windows
// %LOCALAPPDATA%\velkar.
QString stampFolder(const Services& services);

} // namespace velkar
