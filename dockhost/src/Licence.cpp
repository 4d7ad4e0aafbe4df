#include "Licence.h"

namespace dock {

namespace {

// CreateInstanceLic with a key that is wiped from memory afterwards.
HRESULT createWithKey(IClassFactory2* factory, BSTR key, Ref<IUnknown>& object) {
    const HRESULT hr =
        factory->CreateInstanceLic(nullptr, nullptr, IID_IUnknown, key, object.putVoid());
    SecureZeroMemory(key, SysStringByteLen(key));
    SysFreeString(key);
    return hr;
}

} // namespace

HRESULT createLicensed(IClassFactory* factory, const std::optional<std::wstring>& key,
                       Ref<IUnknown>& object, Problem& problem) {
    Ref<IClassFactory2> licensing;
    factory->QueryInterface(IID_IClassFactory2, licensing.putVoid());
    HRESULT hr = CLASS_E_NOTLICENSED;
    BSTR machineKey = nullptr;
    if (licensing && SUCCEEDED(licensing->RequestLicKey(0, &machineKey)) && machineKey)
        hr = createWithKey(licensing.get(), machineKey, object);
    if (hr == CLASS_E_NOTLICENSED && licensing && key) {
        BSTR given = SysAllocStringLen(key->data(), static_cast<UINT>(key->size()));
        hr = given ? createWithKey(licensing.get(), given, object) : E_OUTOFMEMORY;
    }
    if (hr == CLASS_E_NOTLICENSED) {
        problem.text = key ? "the control is licensed, and neither a licence on this PC nor the "
                             "key given was accepted"
                           : "the control is licensed, and there is no licence on this PC";
        problem.details = "licensed=bool:1";
    }
    return hr;
}

std::string describeLicence(const CLSID& clsid) {
    Ref<IClassFactory> factory;
    if (FAILED(CoGetClassObject(clsid, CLSCTX_INPROC_SERVER, nullptr, IID_IClassFactory,
                                factory.putVoid())))
        return {};
    Ref<IClassFactory2> licensing;
    factory->QueryInterface(IID_IClassFactory2, licensing.putVoid());
    if (!licensing)
        return "licensed=bool:0";
    BSTR machineKey = nullptr;
    const bool installed = SUCCEEDED(licensing->RequestLicKey(0, &machineKey)) && machineKey;
    if (machineKey) {
        SecureZeroMemory(machineKey, SysStringByteLen(machineKey));
        SysFreeString(machineKey);
    }
    return std::string("licensed=bool:1 machinelicence=bool:") + (installed ? "1" : "0");
}

} // namespace dock
