#pragma once
// Why a registered control cannot be created: the host loads the registered in-process server
// file itself and finds out what stops it (the file missing, a DLL it needs missing, a file of
// the other architecture). COM alone does not say: under Wine 8 every load failure comes back
// from CoCreateInstance as E_ACCESSDENIED (80070005).

#include <windows.h>

#include <string>

namespace dock {

struct Diagnosis {
    HRESULT hr;          // what the answer reports
    std::string text;    // for people, empty when there is nothing to add to the HRESULT's text
    std::string details; // "server=str:... missing=str:...", empty when no server is registered
};

// The diagnosis of a failed creation of `clsid` that failed with `creation`.
Diagnosis diagnoseServer(const CLSID& clsid, HRESULT creation);

// What the registry and the files say of `clsid` without loading it, as named details: the
// registry view its server file is registered in ("view=str:32" or "64"), the file
// ("server=str:..."), whether it is there ("found=bool:0" when not), its architecture
// ("machine=str:x86") and the first DLL its imports miss ("missing=str:..."). Empty when no
// server file is registered.
std::string describeServer(const CLSID& clsid);

} // namespace dock
