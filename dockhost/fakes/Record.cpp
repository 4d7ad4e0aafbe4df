#include "Record.h"

#include "../src/Text.h"
#include "Switches.h"

namespace fake {

namespace {

std::string listText(SAFEARRAY* array) {
    LONG lower = 0, upper = -1;
    if (SafeArrayGetDim(array) != 1)
        return "dims" + std::to_string(SafeArrayGetDim(array));
    SafeArrayGetLBound(array, 1, &lower);
    SafeArrayGetUBound(array, 1, &upper);
    std::string text = "lb" + std::to_string(lower) + ":";
    for (LONG i = lower; i <= upper; ++i) {
        BSTR item = nullptr;
        SafeArrayGetElement(array, &i, &item);
        text += (i > lower ? "," : "") + dock::percentEncode(utf8(bstrText(item)));
        SysFreeString(item);
    }
    return text;
}

} // namespace

std::wstring bstrText(BSTR text) {
    return text ? std::wstring(text, SysStringLen(text)) : std::wstring();
}

std::string utf8(const std::wstring& text) {
    return dock::toUtf8(text);
}

std::string describe(const VARIANT& value) {
    const std::string type = dock::vartypeName(value.vt) + ":";
    switch (value.vt) {
    case VT_EMPTY:
        return type;
    case VT_I2:
        return type + std::to_string(value.iVal);
    case VT_I4:
        return type + std::to_string(value.lVal);
    case VT_BOOL:
        return type + (value.boolVal ? "true" : "false");
    case VT_R8:
        return type + std::to_string(value.dblVal);
    case VT_BSTR:
        return type + dock::percentEncode(utf8(bstrText(value.bstrVal)));
    case VT_BYREF | VT_I2:
        return type + std::to_string(*value.piVal);
    case VT_BYREF | VT_I4:
        return type + std::to_string(*value.plVal);
    case VT_BYREF | VT_BSTR:
        return type + dock::percentEncode(utf8(bstrText(*value.pbstrVal)));
    case VT_ARRAY | VT_BSTR:
        return type + listText(value.parray);
    default:
        return type + "?";
    }
}

void record(const std::string& line) {
    const std::wstring name = switchText(L"VELKAR_FAKE_RECORD");
    if (name.empty())
        return;
    // Opened and closed for every line: each line is on disk at once, and both controls and
    // a reader can share the file.
    const HANDLE file = CreateFileW(windowsPath(name).c_str(), FILE_APPEND_DATA,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return;
    const std::string text = line + "\n";
    DWORD written = 0;
    WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
    CloseHandle(file);
}

} // namespace fake
