#pragma once
// Values of every type a control may hand the host, for the host's encoder: the results of the
// pen link's test member Give, and the pen events with odd types (VELKAR_FAKE_ODD_TYPES).

#include "FakeControl.h"

namespace fake {

// The result of Give(kind); by-reference results point into `held`.
void giveValue(SHORT kind, VARIANT* result, std::vector<HeldVariant>& held);

// A receive's and a send's events with odd types: texts and others where the program reads
// nothing, other numeric types where it reads a number (TransferProgress's Count,
// TransferStatus's StatusCode).
std::vector<Event> oddReceiveEvents();
std::vector<Event> oddSendEvents();
// ProgressStatus with the port as a text and the percentage and status in other numeric types.
Event oddProgressStatus(SHORT port, SHORT percentage, SHORT status, const std::wstring& text);

} // namespace fake
