#include "maintain/Maintenance.h"

namespace velkar {

void connectMaintenance(frmDataInn&) {}

} // namespace velkar
