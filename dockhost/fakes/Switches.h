#pragma once
// The test controls' switches: environment variables that a test sets for the host (Wine passes
// the Unix environment on), read when a control needs them. Every switch is off when its
// variable is not set, so the controls then behave as the plain pen controls.
//
//   VELKAR_FAKE_ODD_TYPES=1        events carry texts and other odd types where the program reads
//                                  nothing, and other numeric types where it reads a number
//   VELKAR_FAKE_BLOCK_MS=N         the pen link's transfers first block N ms without pumping
//   VELKAR_FAKE_BOX_MS=N           the pen link's receive shows a message box for N ms
//   VELKAR_FAKE_PRINT=1            the pen link prints to standard output in every call
//   VELKAR_FAKE_THREAD_EVENTS=N    the pen link's receive also fires N events from a thread
//   VELKAR_FAKE_MACHINE_LICENCE=1  the licensed class finds its licence installed on the PC
//   VELKAR_FAKE_WANTS_EXTENDER=1   a control asks for its extender when it gets its site and
//                                  refuses the site unless the extender's Name is its form name
//   VELKAR_FAKE_EXTENDER_NAME=X    ... or X instead of its form name
//   VELKAR_FAKE_OTHER_ARCH=PATH    (at registration) the other architecture's build of this
//                                  DLL, registered as a class of its own

#include <windows.h>

#include <string>

namespace fake {

// The variable's text ("" when unset).
std::wstring switchText(const wchar_t* name);
// Set to 1.
bool switchOn(const wchar_t* name);
// A count or a time in milliseconds; 0 when unset or not a number.
DWORD switchNumber(const wchar_t* name);

// A Windows path as it is, a Unix path (under Wine) as Wine shows it on its drives.
std::wstring windowsPath(const std::wstring& path);

} // namespace fake
