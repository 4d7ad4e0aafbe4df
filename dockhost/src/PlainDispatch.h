#pragma once
// The IDispatch objects the host makes itself (the event sink, the form's extender): no type
// information, reached by dispatch id (and, where the object says so, by name).

#include "Ref.h"

#include <oaidl.h>

namespace dock {

class PlainDispatch : public ComObject<IDispatch> {
public:
    // IUnknown, IDispatch and the interface the object stands in for (an event interface).
    STDMETHODIMP QueryInterface(REFIID iid, void** out) override {
        *out = nullptr;
        if (iid != IID_IUnknown && iid != IID_IDispatch && iid != alsoAs_)
            return E_NOINTERFACE;
        *out = static_cast<IDispatch*>(this);
        AddRef();
        return S_OK;
    }
    STDMETHODIMP GetTypeInfoCount(UINT* count) override {
        *count = 0;
        return S_OK;
    }
    STDMETHODIMP GetTypeInfo(UINT, LCID, ITypeInfo** out) override {
        *out = nullptr;
        return E_NOTIMPL;
    }

protected:
    explicit PlainDispatch(const IID& alsoAs = IID_IDispatch) : alsoAs_(alsoAs) {}

private:
    IID alsoAs_;
};

} // namespace dock
