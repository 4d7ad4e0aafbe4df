#pragma once

#include <QString>

namespace velkar {

// The system's reasons for a failure come as the C library's texts, in the system's language
// (and Qt keeps a few of them in English whatever that is); the program's messages are
// Norwegian. The common reasons are known by their error number (errno): a full disk, no
// access, a read-only file system, a missing file or folder, a busy file or device and a few
// more.

// The reason for the error number `errorNumber` in Norwegian; for a number not among the
// common ones, the system's own text.
QString systemReason(int errorNumber);

#ifdef Q_OS_WIN
// The same for a Windows error code (GetLastError): the common ones by their code, any other as
// Windows words it.
QString windowsReason(unsigned long errorCode);
#endif

// `text` with every common reason in it put in Norwegian: the texts that the system gives for
// those error numbers now, in its own language, and their English texts, which Qt gives for
// some of them and a text made under another language may hold. Any other text is left as
// the system gave it. On Windows, the texts Windows gives for its own codes of those reasons
// are put in Norwegian as well.
QString withNorwegianReasons(const QString& text);

} // namespace velkar
