#include "Extender.h"

#include "PlainDispatch.h"

#include <cwctype>

namespace dock {

namespace {

// Name and Parent have the numbers the OLE control headers reserve for them (DISPID_NAME,
// DISPID_PARENT); Visible has one of our own. Controls reach them by name.
constexpr DISPID kName = -800;
constexpr DISPID kParent = -803;
constexpr DISPID kVisible = 1;

bool sameName(const wchar_t* a, const wchar_t* b) {
    return CompareStringOrdinal(a, -1, b, -1, TRUE) == CSTR_EQUAL; // automation ignores case
}

class Extender final : public PlainDispatch {
public:
    Extender(std::wstring name, Ref<IDispatch> parent)
        : name_(std::move(name)), parent_(std::move(parent)) {}

    // The member's id for its name; named arguments there are none.
    STDMETHODIMP GetIDsOfNames(REFIID, LPOLESTR* names, UINT count, LCID, DISPID* ids) override {
        for (UINT i = 0; i < count; ++i)
            ids[i] = DISPID_UNKNOWN;
        if (count == 0)
            return S_OK;
        if (sameName(names[0], L"Name"))
            ids[0] = kName;
        else if (sameName(names[0], L"Visible"))
            ids[0] = kVisible;
        else if (sameName(names[0], L"Parent"))
            ids[0] = kParent;
        return ids[0] != DISPID_UNKNOWN && count == 1 ? S_OK : DISP_E_UNKNOWNNAME;
    }

    STDMETHODIMP Invoke(DISPID member, REFIID, LCID, WORD flags, DISPPARAMS* params,
                        VARIANT* result, EXCEPINFO*, UINT*) override {
        if (member != kName && member != kVisible && member != kParent)
            return DISP_E_MEMBERNOTFOUND;
        if (!(flags & DISPATCH_PROPERTYGET))
            return DISP_E_MEMBERNOTFOUND; // read-only at run time, as on a form
        if (params && params->cArgs != 0)
            return DISP_E_BADPARAMCOUNT;
        if (!result)
            return S_OK;
        VariantInit(result);
        if (member == kName) {
            result->vt = VT_BSTR;
            result->bstrVal = SysAllocStringLen(name_.data(), static_cast<UINT>(name_.size()));
            return result->bstrVal ? S_OK : E_OUTOFMEMORY;
        }
        if (member == kVisible) {
            result->vt = VT_BOOL;
            result->boolVal = VARIANT_FALSE;
            return S_OK;
        }
        if (parent_) {
            result->vt = VT_DISPATCH;
            result->pdispVal = parent_.get();
            parent_->AddRef();
        }
        return S_OK;
    }

private:
    ~Extender() = default;

    std::wstring name_;
    Ref<IDispatch> parent_;
};

bool allDigits(const std::wstring& text) {
    if (text.empty())
        return false;
    for (wchar_t c : text)
        if (!std::iswdigit(c))
            return false;
    return true;
}

} // namespace

std::wstring formName(const std::wstring& progId) {
    std::wstring rest = progId;
    std::wstring last;
    do {
        const size_t dot = rest.find_last_of(L'.');
        last = dot == std::wstring::npos ? rest : rest.substr(dot + 1);
        rest = dot == std::wstring::npos ? std::wstring() : rest.substr(0, dot);
    } while (allDigits(last) && !rest.empty()); // "Vendor.Class.1" names the class "Class"
    return last + L"1";
}

Ref<IDispatch> createExtender(const std::wstring& name, Ref<IDispatch> parent) {
    return Ref<IDispatch>::adopt(new Extender(name, std::move(parent)));
}

} // namespace dock
