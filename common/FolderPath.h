#pragma once

#include <QString>

namespace velkar {

// The folder separator of this platform; a folder path in the program's fields ends with it.
#ifdef Q_OS_WIN
inline constexpr QChar kSeparator = u'\\';
#else
inline constexpr QChar kSeparator = u'/';
#endif

// The folder text with the separator appended when it does not already end with one
// (the root "/" keeps its single separator; on Windows "/" counts as a separator too).
QString withTrailingSeparator(const QString& folder);

// A folder as the program shows and stores it: on Windows with its own separators and ending
// in "\" (C:\Data\), elsewhere as given.
QString folderAsWritten(const QString& folder);

// The path of the file in `folder` whose name equals `name` without regard to letter case,
// preferring an exact match; empty when there is none. Only plain files count.
QString findFileCaseBlind(const QString& folder, const QString& name);

// True when a plain file of that name, compared without regard to case, lies in the folder.
inline bool fileExistsCaseBlind(const QString& folder, const QString& name) {
    return !findFileCaseBlind(folder, name).isEmpty();
}

} // namespace velkar
