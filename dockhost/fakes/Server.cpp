// The in-process server of the two test controls: class factory, registration under their
// ProgIDs, and the type library embedded as resource 1.

#include "../src/Ref.h"
#include "Controls.h"
#include "Guids.h"
#include "Licensed.h"
#include "Switches.h"

#include <olectl.h>

#include <string>

namespace fake {

HMODULE g_module = nullptr;

namespace {

struct Registration {
    const CLSID& clsid;
    const FakeClass& kind;
    const wchar_t* progId;
    const wchar_t* title;
    FakeControl* (*create)();
    bool licensed; // served by a licensing factory (Licensed.h)
};

const Registration kClasses[] = {
    {kNetoClass, kNetoCtl, L"NETOLibCtl.NetoCtl", L"Pen link (test control)", createNetoCtl, false},
    {kLoaderClass, kLoadDll, L"LoadDllLib_1_1Ctl.LoadDll", L"Pen loader (test control)",
     createLoadDll, false},
    {kLicensedClass, kNetoCtl, L"VelkarFake.Licensed", L"Licensed pen link (test control)",
     createNetoCtl, true},
};

class Factory final : public dock::ComObject<IClassFactory> {
public:
    explicit Factory(const Registration& registration) : registration_(registration) {}
    STDMETHODIMP QueryInterface(REFIID iid, void** out) override {
        *out = nullptr;
        if (iid != IID_IUnknown && iid != IID_IClassFactory)
            return E_NOINTERFACE;
        *out = this;
        AddRef();
        return S_OK;
    }
    STDMETHODIMP CreateInstance(IUnknown* outer, REFIID iid, void** out) override {
        *out = nullptr;
        if (outer)
            return CLASS_E_NOAGGREGATION;
        FakeControl* control = registration_.create();
        const HRESULT hr = control->QueryInterface(iid, out);
        control->Release();
        return hr;
    }
    STDMETHODIMP LockServer(BOOL lock) override {
        lock ? InterlockedIncrement(&g_locks) : InterlockedDecrement(&g_locks);
        return S_OK;
    }

private:
    const Registration& registration_;
};

std::wstring guidText(const GUID& guid) {
    wchar_t text[64];
    StringFromGUID2(guid, text, 64);
    return text;
}

std::wstring modulePath() {
    wchar_t path[MAX_PATH];
    GetModuleFileNameW(g_module, path, MAX_PATH);
    return path;
}

// `view` is 0 for this DLL's own registry view, or KEY_WOW64_32KEY / KEY_WOW64_64KEY.
bool setValue(const std::wstring& key, const wchar_t* name, const std::wstring& value,
              REGSAM view = 0) {
    HKEY handle;
    if (RegCreateKeyExW(HKEY_CLASSES_ROOT, key.c_str(), 0, nullptr, 0, KEY_WRITE | view, nullptr,
                        &handle, nullptr) != ERROR_SUCCESS)
        return false;
    const LONG result =
        RegSetValueExW(handle, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                       static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
    RegCloseKey(handle);
    return result == ERROR_SUCCESS;
}

// Registered under its ProgID and, as installers do, under the one with the version ("...1").
bool registerClass(const Registration& r) {
    const std::wstring clsid = guidText(r.clsid);
    const std::wstring key = L"CLSID\\" + clsid;
    const std::wstring versioned = std::wstring(r.progId) + L".1";
    return setValue(r.progId, nullptr, r.title) &&
           setValue(std::wstring(r.progId) + L"\\CLSID", nullptr, clsid) &&
           setValue(versioned, nullptr, r.title) &&
           setValue(versioned + L"\\CLSID", nullptr, clsid) && setValue(key, nullptr, r.title) &&
           setValue(key + L"\\ProgID", nullptr, versioned) &&
           setValue(key + L"\\VersionIndependentProgID", nullptr, r.progId) &&
           setValue(key + L"\\InprocServer32", nullptr, modulePath()) &&
           setValue(key + L"\\InprocServer32", L"ThreadingModel", L"Apartment") &&
           setValue(key + L"\\TypeLib", nullptr, guidText(kLibrary)) &&
           setValue(key + L"\\Version", nullptr, L"1.0") &&
           setValue(key + L"\\Control", nullptr, L"") &&
           setValue(key + L"\\MiscStatus", nullptr, std::to_wstring(r.kind.misc));
}

std::wstring moduleFolder() {
    const std::wstring path = modulePath();
    return path.substr(0, path.find_last_of(L'\\'));
}

// Classes that cannot be created, for the host to find out why: registered to a server file
// that is missing, that misses a DLL, that is built for the other architecture (given at
// registration by VELKAR_FAKE_OTHER_ARCH), or that does not serve the class.
struct BrokenClass {
    const wchar_t* progId;
    const CLSID& clsid;
    std::wstring (*server)(); // nothing registered when empty
    bool otherView;           // in the other architecture's registry view only
};

std::wstring otherArchitecture() {
    const std::wstring path = switchText(L"VELKAR_FAKE_OTHER_ARCH");
    return path.empty() ? path : windowsPath(path);
}

const BrokenClass kBrokenClasses[] = {
    {L"VelkarFake.Gone", kGoneClass, [] { return moduleFolder() + L"\\velkar-fake-gone.dll"; },
     false},
    {L"VelkarFake.Needy", kNeedyClass,
     [] { return moduleFolder() + L"\\needy\\velkar-fake-needy.dll"; }, false},
    {L"VelkarFake.NeedyNested", kNeedyNestedClass,
     [] { return moduleFolder() + L"\\needy-nested\\velkar-fake-needy.dll"; }, false},
    {L"VelkarFake.Unserved", kUnservedClass, modulePath, false},
    {L"VelkarFake.OtherArch", kOtherArchClass, otherArchitecture, false},
    {L"VelkarFake.OtherView", kOtherViewClass, otherArchitecture, true},
};

REGSAM otherView() {
    return sizeof(void*) == 8 ? KEY_WOW64_32KEY : KEY_WOW64_64KEY;
}

bool registerBroken(const BrokenClass& c) {
    const std::wstring server = c.server();
    if (server.empty())
        return true;
    const std::wstring clsid = guidText(c.clsid);
    const std::wstring key = L"CLSID\\" + clsid;
    const REGSAM view = c.otherView ? otherView() : 0;
    return setValue(c.progId, nullptr, L"Broken test class") &&
           setValue(std::wstring(c.progId) + L"\\CLSID", nullptr, clsid) &&
           setValue(key, nullptr, L"Broken test class", view) &&
           setValue(key + L"\\InprocServer32", nullptr, server, view) &&
           setValue(key + L"\\InprocServer32", L"ThreadingModel", L"Apartment", view);
}

void unregisterBroken(const BrokenClass& c) {
    const std::wstring key = L"CLSID\\" + guidText(c.clsid);
    RegDeleteKeyExW(HKEY_CLASSES_ROOT, (key + L"\\InprocServer32").c_str(),
                    c.otherView ? otherView() : 0, 0);
    RegDeleteKeyExW(HKEY_CLASSES_ROOT, key.c_str(), c.otherView ? otherView() : 0, 0);
    RegDeleteTreeW(HKEY_CLASSES_ROOT, c.progId);
}

} // namespace

ITypeInfo* loadClassInfo(const CLSID& clsid) {
    ITypeLib* library = nullptr;
    ITypeInfo* info = nullptr;
    if (SUCCEEDED(LoadTypeLibEx(modulePath().c_str(), REGKIND_NONE, &library))) {
        library->GetTypeInfoOfGuid(clsid, &info);
        library->Release();
    }
    return info;
}

} // namespace fake

using namespace fake;

extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID) {
    if (reason == DLL_PROCESS_ATTACH) {
        g_module = instance;
        DisableThreadLibraryCalls(instance);
    }
    return TRUE;
}

STDAPI DllGetClassObject(REFCLSID clsid, REFIID iid, void** out) {
    *out = nullptr;
    for (const Registration& r : kClasses) {
        if (clsid != r.clsid)
            continue;
        IClassFactory* factory = r.licensed ? createLicensedFactory(r.create) : new Factory(r);
        const HRESULT hr = factory->QueryInterface(iid, out);
        factory->Release();
        return hr;
    }
    return CLASS_E_CLASSNOTAVAILABLE;
}

STDAPI DllCanUnloadNow() {
    return g_objects == 0 && g_locks == 0 ? S_OK : S_FALSE;
}

STDAPI DllRegisterServer() {
    for (const Registration& r : kClasses)
        if (!registerClass(r))
            return SELFREG_E_CLASS;
    for (const BrokenClass& c : kBrokenClasses)
        if (!registerBroken(c))
            return SELFREG_E_CLASS;
    ITypeLib* library = nullptr;
    const HRESULT hr = LoadTypeLibEx(modulePath().c_str(), REGKIND_REGISTER, &library);
    if (library)
        library->Release();
    return SUCCEEDED(hr) ? S_OK : SELFREG_E_TYPELIB;
}

STDAPI DllUnregisterServer() {
    for (const Registration& r : kClasses) {
        RegDeleteTreeW(HKEY_CLASSES_ROOT, (L"CLSID\\" + guidText(r.clsid)).c_str());
        RegDeleteTreeW(HKEY_CLASSES_ROOT, r.progId);
        RegDeleteTreeW(HKEY_CLASSES_ROOT, (std::wstring(r.progId) + L".1").c_str());
    }
    for (const BrokenClass& c : kBrokenClasses)
        unregisterBroken(c);
    UnRegisterTypeLib(kLibrary, 1, 0, 0, sizeof(void*) == 8 ? SYS_WIN64 : SYS_WIN32);
    return S_OK;
}
