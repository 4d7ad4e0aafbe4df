#pragma once

#include "core/Services.h"

#include <QString>

namespace velkar {

// The pen ID, four digits "0001" to "9999", that an answer of the ID prompt gives; the empty
// text for an empty answer (the user pressed Avbryt or emptied the field). Blanks around the
// answer are ignored, blanks only give "0001"; otherwise the answer's leading number counts:
// below 1 gives "0001", above 9999 gives "9999", anything else is rounded, halves upward.
QString penIdFromAnswer(const QString& answer);

// Asks the user for the pen's ID and returns it as four digits, or the empty text when the
// user gave none.
QString OppgiId(Services& services);

} // namespace velkar
