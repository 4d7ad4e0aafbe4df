#include "Switches.h"

#include "../src/Text.h"

namespace fake {

std::wstring switchText(const wchar_t* name) {
    wchar_t value[1024];
    const DWORD length = GetEnvironmentVariableW(name, value, 1024);
    return length > 0 && length < 1024 ? std::wstring(value, length) : std::wstring();
}

bool switchOn(const wchar_t* name) {
    return switchText(name) == L"1";
}

DWORD switchNumber(const wchar_t* name) {
    const auto number = dock::parseDecimal(dock::toUtf8(switchText(name)), 0, 86400000);
    return number ? static_cast<DWORD>(*number) : 0;
}

// Wine passes the Unix environment on, so a path may be a Unix one; Wine can translate it.
std::wstring windowsPath(const std::wstring& path) {
    using ToDos = WCHAR* (*)(LPCSTR);
    const auto toDos = reinterpret_cast<ToDos>(reinterpret_cast<void*>(
        GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "wine_get_dos_file_name")));
    if (path.empty() || path[0] != L'/' || !toDos)
        return path;
    WCHAR* converted = toDos(dock::toUtf8(path).c_str());
    if (!converted)
        return path;
    std::wstring result(converted);
    HeapFree(GetProcessHeap(), 0, converted);
    return result;
}

} // namespace fake
