#pragma once

#include <QString>

namespace velkar {

// What the fetch's messages share.

// The line break inside a message.
inline const QString kNewLine = QStringLiteral("\r\n");

// The line that tells the user the data folder is full.
inline QString fullFolderText() {
    return QStringLiteral("Datamappen er full.");
}

// `why`, led by the line that the data folder is full when it is: a write or a read that failed
// there is most likely explained by that.
inline QString ledByFullFolder(bool folderFull, const QString& why) {
    return folderFull ? fullFolderText() + kNewLine + why : why;
}

} // namespace velkar
