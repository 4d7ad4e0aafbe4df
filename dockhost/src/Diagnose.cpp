#include "Diagnose.h"

#include "PeFile.h"
#include "Text.h"

#include <optional>
#include <string>

namespace dock {

namespace {

// How deep a missing DLL is looked for below the server: its own imports and theirs.
constexpr int kImportLevels = 3;

std::optional<std::wstring> serverInView(const std::wstring& key, REGSAM view) {
    HKEY handle;
    if (RegOpenKeyExW(HKEY_CLASSES_ROOT, key.c_str(), 0, KEY_QUERY_VALUE | view, &handle) !=
        ERROR_SUCCESS)
        return std::nullopt;
    wchar_t value[MAX_PATH * 2];
    DWORD size = sizeof value - sizeof(wchar_t);
    DWORD type = 0;
    const LONG result =
        RegQueryValueExW(handle, nullptr, nullptr, &type, reinterpret_cast<BYTE*>(value), &size);
    RegCloseKey(handle);
    if (result != ERROR_SUCCESS || (type != REG_SZ && type != REG_EXPAND_SZ))
        return std::nullopt;
    value[size / sizeof(wchar_t)] = L'\0';
    wchar_t expanded[MAX_PATH * 2];
    const DWORD length = ExpandEnvironmentStringsW(value, expanded, MAX_PATH * 2);
    std::wstring path = length > 0 && length <= MAX_PATH * 2 ? expanded : value;
    // A path with blanks may be registered in quotes.
    if (path.size() >= 2 && path.front() == L'"' && path.back() == L'"')
        path = path.substr(1, path.size() - 2);
    if (path.empty())
        return std::nullopt;
    return path;
}

struct RegisteredServer {
    std::wstring path;
    int viewBits; // the registry view it is registered in: 32 or 64
};

// The registered server file: in this host's registry view, else in the other architecture's
// (where a 32-bit installer registers its controls on a 64-bit Windows).
std::optional<RegisteredServer> registeredServer(const CLSID& clsid) {
    wchar_t clsidText[64];
    StringFromGUID2(clsid, clsidText, 64);
    const std::wstring key = std::wstring(L"CLSID\\") + clsidText + L"\\InprocServer32";
    const bool own64 = ownMachine() == IMAGE_FILE_MACHINE_AMD64;
    if (auto path = serverInView(key, 0))
        return RegisteredServer{*path, own64 ? 64 : 32};
    if (auto path = serverInView(key, own64 ? KEY_WOW64_32KEY : KEY_WOW64_64KEY))
        return RegisteredServer{*path, own64 ? 32 : 64};
    return std::nullopt;
}

bool isFile(const std::wstring& path) {
    const DWORD attributes = GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

std::wstring folderOf(const std::wstring& path) {
    const size_t slash = path.find_last_of(L"\\/");
    return slash == std::wstring::npos ? std::wstring() : path.substr(0, slash);
}

// Where the loader would find a DLL named by an import of a file in `folder`: beside that
// file, else along the search path (the host's folder, the working folder, the system
// folders, PATH). Nothing when it is nowhere.
std::optional<std::wstring> locateImport(const std::wstring& name, const std::wstring& folder) {
    if (!folder.empty() && isFile(folder + L"\\" + name))
        return folder + L"\\" + name;
    wchar_t found[MAX_PATH];
    const DWORD length = SearchPathW(nullptr, name.c_str(), nullptr, MAX_PATH, found, nullptr);
    if (length > 0 && length < MAX_PATH)
        return std::wstring(found);
    return std::nullopt;
}

// Whether a DLL is there without a file to find: already loaded, or an API set name that the
// loader maps to a system DLL.
bool presentWithoutFile(const std::string& name) {
    const auto startsWith = [&name](const char* prefix) {
        return _strnicmp(name.c_str(), prefix, std::char_traits<char>::length(prefix)) == 0;
    };
    if (startsWith("api-ms-") || startsWith("ext-ms-"))
        return true;
    const auto wide = fromUtf8(name);
    return wide && GetModuleHandleW(wide->c_str()) != nullptr;
}

// A file loads, as COM would load it.
bool loads(const std::wstring& path, DWORD& error) {
    const HMODULE module = LoadLibraryExW(path.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    error = module ? ERROR_SUCCESS : GetLastError();
    if (module)
        FreeLibrary(module);
    return module != nullptr;
}

// The first DLL that `file` needs and that is missing, directly or through a DLL that is there
// but does not load itself for want of one of its own.
std::optional<std::string> missingImport(const std::wstring& file, int levels) {
    const auto pe = readPeFile(file);
    if (!pe || levels == 0)
        return std::nullopt;
    for (const std::string& name : pe->imports) {
        if (presentWithoutFile(name))
            continue;
        const auto wide = fromUtf8(name);
        const auto path = wide ? locateImport(*wide, folderOf(file)) : std::nullopt;
        if (!path)
            return name;
        DWORD error = ERROR_SUCCESS;
        if (!loads(*path, error) && error == ERROR_MOD_NOT_FOUND)
            if (auto nested = missingImport(*path, levels - 1))
                return nested;
    }
    return std::nullopt;
}

// The file itself as the loader would find a registered name (a bare name is searched for).
std::optional<std::wstring> locateServer(const std::wstring& server) {
    if (server.find_first_of(L"\\/") != std::wstring::npos)
        return isFile(server) ? std::optional<std::wstring>(server) : std::nullopt;
    return locateImport(server, {});
}

} // namespace

Diagnosis diagnoseServer(const CLSID& clsid, HRESULT creation) {
    const auto registered = registeredServer(clsid);
    if (!registered)
        return {creation, {}, {}};
    const std::string shown = toUtf8(registered->path);
    std::string details = "server=str:" + percentEncode(shown);
    const auto file = locateServer(registered->path);
    if (!file)
        return {HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND),
                "the control's file " + shown + " does not exist", details};
    const auto pe = readPeFile(*file);
    if (pe && pe->machine != ownMachine()) {
        const std::string machine = machineName(pe->machine);
        return {HRESULT_FROM_WIN32(ERROR_BAD_EXE_FORMAT),
                "the control's file " + shown + " is for " + machine + ", not for this " +
                    machineName(ownMachine()) + " host",
                details + " machine=str:" + machine};
    }
    DWORD error = ERROR_SUCCESS;
    if (loads(*file, error)) // the file is fine: the creation's own reason stands
        return {creation, "the control's file " + shown + " loads, but the control is not created",
                details};
    if (error == ERROR_MOD_NOT_FOUND)
        if (const auto missing = missingImport(*file, kImportLevels))
            return {HRESULT_FROM_WIN32(ERROR_MOD_NOT_FOUND),
                    "the control's file " + shown + " needs " + *missing + ", which is missing",
                    details + " missing=str:" + percentEncode(*missing)};
    return {HRESULT_FROM_WIN32(error), "the control's file " + shown + " does not load", details};
}

std::string describeServer(const CLSID& clsid) {
    const auto registered = registeredServer(clsid);
    if (!registered)
        return {};
    std::string details = "view=str:" + std::to_string(registered->viewBits) +
                          " server=str:" + percentEncode(toUtf8(registered->path));
    const auto file = locateServer(registered->path);
    if (!file)
        return details + " found=bool:0";
    if (const auto pe = readPeFile(*file))
        details += " machine=str:" + machineName(pe->machine);
    if (const auto missing = missingImport(*file, kImportLevels))
        details += " missing=str:" + percentEncode(*missing);
    return details;
}

} // namespace dock
