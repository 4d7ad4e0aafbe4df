#include "Text.h"

#include <cstdio>

namespace dock {

namespace {

bool isPlain(unsigned char byte) {
    return byte >= 0x21 && byte <= 0x7E && byte != '%' && byte != ',';
}

int hexDigit(char c) {
    // Upper case only: the writer is told to use it, and one spelling keeps lines comparable.
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

} // namespace

std::string percentEncode(const std::string& utf8) {
    static const char digits[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(utf8.size());
    for (unsigned char byte : utf8) {
        if (isPlain(byte)) {
            out += static_cast<char>(byte);
        } else {
            out += '%';
            out += digits[byte >> 4];
            out += digits[byte & 0x0F];
        }
    }
    return out;
}

std::optional<std::string> percentDecode(const std::string& field) {
    std::string out;
    out.reserve(field.size());
    for (size_t i = 0; i < field.size(); ++i) {
        const unsigned char byte = static_cast<unsigned char>(field[i]);
        if (byte == '%') {
            if (i + 2 >= field.size())
                return std::nullopt;
            const int high = hexDigit(field[i + 1]);
            const int low = hexDigit(field[i + 2]);
            if (high < 0 || low < 0)
                return std::nullopt;
            out += static_cast<char>(high * 16 + low);
            i += 2;
        } else if (isPlain(byte)) {
            out += static_cast<char>(byte);
        } else {
            return std::nullopt;
        }
    }
    return out;
}

std::string toUtf8(const wchar_t* text, size_t length) {
    if (length == 0)
        return {};
    // Unpaired surrogates become U+FFFD: a control's text is shown, never refused.
    const int size = WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(length), nullptr, 0,
                                         nullptr, nullptr);
    std::string out(size > 0 ? size : 0, '\0');
    if (size > 0)
        WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(length), out.data(), size, nullptr,
                            nullptr);
    return out;
}

std::optional<std::wstring> fromUtf8(const std::string& utf8) {
    if (utf8.empty())
        return std::wstring();
    const int size = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(),
                                         static_cast<int>(utf8.size()), nullptr, 0);
    if (size <= 0)
        return std::nullopt;
    std::wstring out(size, L'\0');
    MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), static_cast<int>(utf8.size()),
                        out.data(), size);
    return out;
}

std::vector<std::string> splitFields(const std::string& line, char separator) {
    std::vector<std::string> fields;
    size_t start = 0;
    for (;;) {
        const size_t end = line.find(separator, start);
        fields.push_back(line.substr(start, end == std::string::npos ? end : end - start));
        if (end == std::string::npos)
            return fields;
        start = end + 1;
    }
}

std::optional<long long> parseDecimal(const std::string& text, long long min, long long max) {
    size_t i = 0;
    const bool negative = !text.empty() && text[0] == '-';
    if (negative)
        i = 1;
    if (i == text.size() || text.size() - i > 12)
        return std::nullopt;
    long long value = 0;
    for (; i < text.size(); ++i) {
        if (text[i] < '0' || text[i] > '9')
            return std::nullopt;
        value = value * 10 + (text[i] - '0');
    }
    if (negative)
        value = -value;
    if (value < min || value > max)
        return std::nullopt;
    return value;
}

std::string vartypeName(VARTYPE vt) {
    std::string name;
    if (vt & VT_BYREF)
        name += "VT_BYREF|";
    if (vt & VT_ARRAY)
        name += "VT_ARRAY|";
    switch (vt & VT_TYPEMASK) {
    case VT_EMPTY:
        return name + "VT_EMPTY";
    case VT_NULL:
        return name + "VT_NULL";
    case VT_I2:
        return name + "VT_I2";
    case VT_I4:
        return name + "VT_I4";
    case VT_R4:
        return name + "VT_R4";
    case VT_R8:
        return name + "VT_R8";
    case VT_BSTR:
        return name + "VT_BSTR";
    case VT_DISPATCH:
        return name + "VT_DISPATCH";
    case VT_BOOL:
        return name + "VT_BOOL";
    case VT_VARIANT:
        return name + "VT_VARIANT";
    case VT_UNKNOWN:
        return name + "VT_UNKNOWN";
    case VT_UI1:
        return name + "VT_UI1";
    default:
        break;
    }
    char number[16];
    std::snprintf(number, sizeof number, "VT_0x%04X", vt & VT_TYPEMASK);
    return name + number;
}

std::string hresultHex(HRESULT hr) {
    char text[9];
    std::snprintf(text, sizeof text, "%08lX", static_cast<unsigned long>(hr));
    return text;
}

std::string hresultText(HRESULT hr) {
    wchar_t* buffer = nullptr;
    const DWORD length = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, static_cast<DWORD>(hr), 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
    std::string text = length > 0 ? toUtf8(buffer, length) : std::string();
    if (buffer)
        LocalFree(buffer);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' '))
        text.pop_back();
    if (!text.empty())
        return text;
    // Wine has no system text for some of the HRESULTs a host meets most.
    switch (hr) {
    case REGDB_E_CLASSNOTREG:
        return "Class not registered";
    case CO_E_CLASSSTRING:
        return "Invalid class string";
    case DISP_E_MEMBERNOTFOUND:
        return "Member not found";
    case DISP_E_TYPEMISMATCH:
        return "Type mismatch";
    case DISP_E_BADPARAMCOUNT:
        return "Invalid number of parameters";
    case DISP_E_PARAMNOTFOUND:
        return "Parameter not found";
    case CLASS_E_CLASSNOTAVAILABLE:
        return "ClassFactory cannot supply requested class";
    case CLASS_E_NOTLICENSED:
        return "Class is not licensed for use";
    default:
        return "HRESULT " + hresultHex(hr);
    }
}

} // namespace dock
