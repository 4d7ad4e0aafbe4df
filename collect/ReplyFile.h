#pragma once

#include <QString>

namespace velkar {

// The reply file's bare name, as the pen link sends it from the current working folder.
inline const QString kReplyFileName = QStringLiteral("OK.txt");

// Creates or overwrites OK.txt in the process's current working folder with the one line "OK".
// Returns why it failed, or an empty text.
QString writeReplyFile();

// Forces the file and the folder that holds it onto stable storage, so that the file survives a
// crash or a power cut from now on. Returns why it failed, or an empty text.
QString flushToStableStorage(const QString& filePath);

} // namespace velkar
