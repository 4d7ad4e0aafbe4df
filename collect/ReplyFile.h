#pragma once

#include <QString>

#include "devices/PenLink.h"

namespace velkar {

// Creates or overwrites PenLink::kReplyFileName in the process's current working folder with the
// one line "OK". Returns why it failed, or an empty text.
QString writeReplyFile();

} // namespace velkar
