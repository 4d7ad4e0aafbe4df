#pragma once

// The program's own texts that several tests and benchmarks expect, written out here as the
// user reads them rather than taken from the program, so that a changed text fails a test.

#include <QString>

namespace velkar::test {

// The message of a fetch that ended well.
inline const QString kFetched = QStringLiteral("Data fra penn er hentet.\r\n"
                                               "Pennen er tømt for data og klokke er satt til "
                                               "maskinens klokke");

} // namespace velkar::test
