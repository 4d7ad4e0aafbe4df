#include "collect/DataFetch.h"

namespace velkar {

void connectDataFetch(frmDataInn&) {}

} // namespace velkar
