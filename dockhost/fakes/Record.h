#pragma once
// The test controls' record: one line per thing a control was asked or did, appended to the file
// named by VELKAR_FAKE_RECORD (a Windows path, or under Wine also a Unix path). No variable, no
// record.

#include <windows.h>

#include <oleauto.h>

#include <string>

namespace fake {

void record(const std::string& line);

// "VT_I2:3", "VT_BYREF|VT_BSTR:Z%3A%5Cdata%5C", "VT_ARRAY|VT_BSTR:lb0:,OK.txt"; texts are
// percent-encoded as in the dock protocol.
std::string describe(const VARIANT& value);

std::wstring bstrText(BSTR text);
std::string utf8(const std::wstring& text);

} // namespace fake
