#include "ControlSite.h"

#include "../src/Ref.h"
#include "../src/Text.h"
#include "Record.h"

#include <cstdio>

namespace fake {

namespace {

using dock::Ref;

// A property of the extender through GetIDsOfNames and Invoke, as a control's code reads it.
HRESULT readProperty(IDispatch* extender, const wchar_t* name, VARIANT& value) {
    DISPID id = DISPID_UNKNOWN;
    LPOLESTR names[] = {const_cast<LPOLESTR>(name)};
    HRESULT hr = extender->GetIDsOfNames(IID_NULL, names, 1, LOCALE_USER_DEFAULT, &id);
    if (FAILED(hr))
        return hr;
    DISPPARAMS none{};
    VariantInit(&value);
    return extender->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_PROPERTYGET, &none, &value,
                            nullptr, nullptr);
}

std::string propertyText(IDispatch* extender, const wchar_t* name) {
    VARIANT value;
    const HRESULT hr = readProperty(extender, name, value);
    if (FAILED(hr))
        return "error " + dock::hresultHex(hr);
    std::string text = value.vt == VT_DISPATCH
                           ? std::string(value.pdispVal ? "VT_DISPATCH" : "null")
                           : describe(value);
    VariantClear(&value);
    return text;
}

// The site's other members, with what each returned.
std::string siteMembers(IOleControlSite* site) {
    std::string line = "OnControlInfoChanged=" + dock::hresultHex(site->OnControlInfoChanged());
    line += " LockInPlaceActive=" + dock::hresultHex(site->LockInPlaceActive(TRUE));
    site->LockInPlaceActive(FALSE);
    line += " OnFocus=" + dock::hresultHex(site->OnFocus(TRUE));
    MSG message{};
    message.message = WM_KEYDOWN;
    message.wParam = VK_F2;
    line += " TranslateAccelerator=" + dock::hresultHex(site->TranslateAccelerator(&message, 0));
    line += " ShowPropertyFrame=" + dock::hresultHex(site->ShowPropertyFrame());
    POINTL himetric{2540, 5080};
    POINTF container{};
    HRESULT hr = site->TransformCoords(&himetric, &container,
                                       XFORMCOORDS_SIZE | XFORMCOORDS_HIMETRICTOCONTAINER);
    char text[96];
    std::snprintf(text, sizeof text, " TransformCoords=%s 2540,5080->%g,%g",
                  dock::hresultHex(hr).c_str(), container.x, container.y);
    line += text;
    container = {48.0f, 96.0f};
    hr = site->TransformCoords(&himetric, &container,
                               XFORMCOORDS_POSITION | XFORMCOORDS_CONTAINERTOHIMETRIC);
    std::snprintf(text, sizeof text, " 48,96->%ld,%ld", static_cast<long>(himetric.x),
                  static_cast<long>(himetric.y));
    return line + text;
}

} // namespace

HRESULT checkControlSite(IOleClientSite* site, const char* control,
                         const std::wstring& expectedName) {
    const std::string name(control);
    Ref<IOleControlSite> controlSite;
    site->QueryInterface(IID_IOleControlSite, controlSite.putVoid());
    if (!controlSite) {
        record(name + " extender refused: no control site");
        return E_FAIL;
    }
    record(name + " control site " + siteMembers(controlSite.get()));
    Ref<IDispatch> extender;
    if (FAILED(controlSite->GetExtendedControl(extender.put())) || !extender) {
        record(name + " extender refused: none");
        return E_FAIL;
    }
    const std::string formName = propertyText(extender.get(), L"Name");
    const std::string seen = "Name=" + formName +
                             " Visible=" + propertyText(extender.get(), L"Visible") +
                             " Parent=" + propertyText(extender.get(), L"Parent");
    const bool right = formName == "VT_BSTR:" + dock::percentEncode(utf8(expectedName));
    record(name + " extender " + (right ? "" : "refused: ") + seen);
    return right ? S_OK : E_FAIL;
}

} // namespace fake
