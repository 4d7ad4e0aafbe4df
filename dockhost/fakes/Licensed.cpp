#include "Licensed.h"

#include "Record.h"
#include "Switches.h"

namespace fake {

namespace {

bool machineLicence() {
    return switchOn(L"VELKAR_FAKE_MACHINE_LICENCE");
}

class LicensedFactory final : public dock::ComObject<IClassFactory2> {
public:
    explicit LicensedFactory(FakeControl* (*create)()) : create_(create) {}

    STDMETHODIMP QueryInterface(REFIID iid, void** out) override {
        *out = nullptr;
        if (iid != IID_IUnknown && iid != IID_IClassFactory && iid != IID_IClassFactory2)
            return E_NOINTERFACE;
        *out = static_cast<IClassFactory2*>(this);
        AddRef();
        return S_OK;
    }

    STDMETHODIMP CreateInstance(IUnknown*, REFIID, void** out) override {
        *out = nullptr;
        record("Licensed refused a plain creation");
        return CLASS_E_NOTLICENSED;
    }

    STDMETHODIMP LockServer(BOOL lock) override {
        lock ? InterlockedIncrement(&g_locks) : InterlockedDecrement(&g_locks);
        return S_OK;
    }

    STDMETHODIMP GetLicInfo(LICINFO* info) override {
        info->cbLicInfo = sizeof *info;
        info->fRuntimeKeyAvail = machineLicence();
        info->fLicVerified = FALSE; // a plain creation is refused everywhere
        return S_OK;
    }

    STDMETHODIMP RequestLicKey(DWORD, BSTR* key) override {
        *key = nullptr;
        if (!machineLicence()) {
            record("Licensed has no key on this PC");
            return CLASS_E_NOTLICENSED;
        }
        record("Licensed gave its key");
        *key = SysAllocString(kLicenceKey);
        return *key ? S_OK : E_OUTOFMEMORY;
    }

    STDMETHODIMP CreateInstanceLic(IUnknown* outer, IUnknown*, REFIID iid, BSTR key,
                                   void** out) override {
        *out = nullptr;
        if (outer)
            return CLASS_E_NOAGGREGATION;
        if (!key || bstrText(key) != kLicenceKey) {
            record("Licensed refused a wrong key");
            return CLASS_E_NOTLICENSED;
        }
        record("Licensed created with the right key");
        FakeControl* control = create_();
        const HRESULT hr = control->QueryInterface(iid, out);
        control->Release();
        return hr;
    }

private:
    FakeControl* (*create_)();
};

} // namespace

IClassFactory* createLicensedFactory(FakeControl* (*create)()) {
    return new LicensedFactory(create);
}

} // namespace fake
