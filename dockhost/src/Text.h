#pragma once
// Text helpers shared by the host and the test controls: the protocol's percent-encoding, UTF-8
// <-> UTF-16, strict decimal numbers and the readable form of a VARIANT's type.

#include <windows.h>

#include <oleauto.h>

#include <optional>
#include <string>
#include <vector>

namespace dock {

// Every byte outside '!'..'~', and '%' and ',', becomes "%XX" (upper-case hex).
std::string percentEncode(const std::string& utf8);
// The inverse; nothing when the field holds a byte that should have been encoded or a bad escape.
std::optional<std::string> percentDecode(const std::string& field);

std::string toUtf8(const wchar_t* text, size_t length);
inline std::string toUtf8(const std::wstring& text) {
    return toUtf8(text.data(), text.size());
}
// Nothing when the bytes are not valid UTF-8.
std::optional<std::wstring> fromUtf8(const std::string& utf8);

// Splits at every blank; empty fields are kept so that a caller can refuse them.
std::vector<std::string> splitFields(const std::string& line, char separator = ' ');

// A decimal number: an optional '-' then digits, within [min, max]; nothing otherwise.
std::optional<long long> parseDecimal(const std::string& text, long long min, long long max);

// "VT_BYREF|VT_BSTR", "VT_I2", "VT_ARRAY|VT_BSTR", "VT_0x0013" for types without a name here.
std::string vartypeName(VARTYPE vt);

// "8007000E" for an HRESULT.
std::string hresultHex(HRESULT hr);
// The system's text for an HRESULT, one line; "HRESULT 8007000E" when the system has none.
std::string hresultText(HRESULT hr);

} // namespace dock
