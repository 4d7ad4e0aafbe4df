#pragma once

#include <QString>

namespace velkar {

// The system's reasons for a failure (the C library's error texts, which Qt passes on) come in
// English; the program's messages are Norwegian. The common reasons in `text` are put in
// Norwegian: a full disk, no access, a read-only file system, a missing file or folder, a busy
// file or device and a few more. Any other text is left as the system gave it.
QString withNorwegianReasons(const QString& text);

} // namespace velkar
