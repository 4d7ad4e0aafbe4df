#include "shell/PortAndFolder.h"

namespace velkar {

void connectPortAndFolder(frmDataInn&) {}

} // namespace velkar
