#include "Container.h"

#include "Diagnose.h"
#include "Extender.h"
#include "Licence.h"
#include "PlainDispatch.h"
#include "Text.h"

#include <olectl.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

namespace dock {

namespace {

// HIMETRIC (0.01 mm) to the container's units, the hidden window's pixels, or back: both ways
// for a position or a size alike, since the form's origin is the window's.
HRESULT transformCoords(POINTL* himetric, POINTF* container, DWORD flags) {
    if (!himetric || !container)
        return E_POINTER;
    const HDC screen = GetDC(nullptr);
    const float dpiX = static_cast<float>(screen ? GetDeviceCaps(screen, LOGPIXELSX) : 96);
    const float dpiY = static_cast<float>(screen ? GetDeviceCaps(screen, LOGPIXELSY) : 96);
    if (screen)
        ReleaseDC(nullptr, screen);
    constexpr float kHimetricPerInch = 2540.0f;
    if (flags & XFORMCOORDS_HIMETRICTOCONTAINER) {
        container->x = himetric->x * dpiX / kHimetricPerInch;
        container->y = himetric->y * dpiY / kHimetricPerInch;
        return S_OK;
    }
    if (flags & XFORMCOORDS_CONTAINERTOHIMETRIC) {
        himetric->x = std::lround(container->x * kHimetricPerInch / dpiX);
        himetric->y = std::lround(container->y * kHimetricPerInch / dpiY);
        return S_OK;
    }
    return E_INVALIDARG;
}

// The container side a control sees: client site, in-place site and frame (some controls use
// the frame without checking it), control site with the form's extender, and the ambient
// properties. One object per control.
class Site final : public ComObject<IOleClientSite, IOleInPlaceSite, IOleInPlaceFrame,
                                    IOleControlSite, IDispatch> {
public:
    Site(HWND window, std::wstring name) : window_(window), name_(std::move(name)) {}

    // IUnknown
    STDMETHODIMP QueryInterface(REFIID iid, void** out) override {
        *out = nullptr;
        if (iid == IID_IUnknown || iid == IID_IOleClientSite)
            *out = static_cast<IOleClientSite*>(this);
        else if (iid == IID_IOleWindow || iid == IID_IOleInPlaceSite)
            *out = static_cast<IOleInPlaceSite*>(this);
        else if (iid == IID_IOleInPlaceUIWindow || iid == IID_IOleInPlaceFrame)
            *out = static_cast<IOleInPlaceFrame*>(this);
        else if (iid == IID_IOleControlSite)
            *out = static_cast<IOleControlSite*>(this);
        else if (iid == IID_IDispatch)
            *out = static_cast<IDispatch*>(this);
        else
            return E_NOINTERFACE;
        AddRef();
        return S_OK;
    }

    // IOleClientSite
    STDMETHODIMP SaveObject() override { return E_NOTIMPL; }
    STDMETHODIMP GetMoniker(DWORD, DWORD, IMoniker** out) override {
        *out = nullptr;
        return E_NOTIMPL;
    }
    STDMETHODIMP GetContainer(IOleContainer** out) override {
        *out = nullptr;
        return E_NOINTERFACE;
    }
    STDMETHODIMP ShowObject() override { return S_OK; }
    STDMETHODIMP OnShowWindow(BOOL) override { return S_OK; }
    STDMETHODIMP RequestNewObjectLayout() override { return E_NOTIMPL; }

    // IOleWindow (both the in-place site and the frame): the hidden window controls live on.
    STDMETHODIMP GetWindow(HWND* out) override {
        *out = window_;
        return S_OK;
    }
    STDMETHODIMP ContextSensitiveHelp(BOOL) override { return E_NOTIMPL; }

    // IOleInPlaceSite
    STDMETHODIMP CanInPlaceActivate() override { return S_OK; }
    STDMETHODIMP OnInPlaceActivate() override { return S_OK; }
    STDMETHODIMP OnUIActivate() override { return S_OK; }
    STDMETHODIMP GetWindowContext(IOleInPlaceFrame** frame, IOleInPlaceUIWindow** document,
                                  LPRECT position, LPRECT clip,
                                  LPOLEINPLACEFRAMEINFO info) override {
        AddRef();
        *frame = this;
        *document = nullptr;
        SetRect(position, 0, 0, 200, 100);
        SetRect(clip, 0, 0, 200, 100);
        info->fMDIApp = FALSE;
        info->hwndFrame = window_;
        info->haccel = nullptr;
        info->cAccelEntries = 0;
        return S_OK;
    }
    STDMETHODIMP Scroll(SIZE) override { return E_NOTIMPL; }
    STDMETHODIMP OnUIDeactivate(BOOL) override { return S_OK; }
    STDMETHODIMP OnInPlaceDeactivate() override { return S_OK; }
    STDMETHODIMP DiscardUndoState() override { return E_NOTIMPL; }
    STDMETHODIMP DeactivateAndUndo() override { return E_NOTIMPL; }
    STDMETHODIMP OnPosRectChange(LPCRECT) override { return S_OK; }

    // IOleInPlaceUIWindow and IOleInPlaceFrame: no toolbars, no menus, no status bar.
    STDMETHODIMP GetBorder(LPRECT) override { return INPLACE_E_NOTOOLSPACE; }
    STDMETHODIMP RequestBorderSpace(LPCBORDERWIDTHS) override { return INPLACE_E_NOTOOLSPACE; }
    STDMETHODIMP SetBorderSpace(LPCBORDERWIDTHS) override { return S_OK; }
    STDMETHODIMP SetActiveObject(IOleInPlaceActiveObject*, LPCOLESTR) override { return S_OK; }
    STDMETHODIMP InsertMenus(HMENU, LPOLEMENUGROUPWIDTHS) override { return E_NOTIMPL; }
    STDMETHODIMP SetMenu(HMENU, HOLEMENU, HWND) override { return S_OK; }
    STDMETHODIMP RemoveMenus(HMENU) override { return E_NOTIMPL; }
    STDMETHODIMP SetStatusText(LPCOLESTR) override { return S_OK; }
    STDMETHODIMP EnableModeless(BOOL) override { return S_OK; }
    STDMETHODIMP TranslateAccelerator(LPMSG, WORD) override { return S_FALSE; }

    // IOleControlSite: a form that takes note and has nothing to show.
    STDMETHODIMP OnControlInfoChanged() override { return S_OK; }
    STDMETHODIMP LockInPlaceActive(BOOL) override { return S_OK; }
    STDMETHODIMP GetExtendedControl(IDispatch** out) override {
        AddRef();
        *out = createExtender(name_, Ref<IDispatch>::adopt(static_cast<IDispatch*>(this))).detach();
        return S_OK;
    }
    STDMETHODIMP TransformCoords(POINTL* himetric, POINTF* container, DWORD flags) override {
        return transformCoords(himetric, container, flags);
    }
    STDMETHODIMP TranslateAccelerator(MSG*, DWORD) override { return S_FALSE; } // not ours
    STDMETHODIMP OnFocus(BOOL) override { return S_OK; }
    // No property pages on a form nobody sees: the control may show its own if it must.
    STDMETHODIMP ShowPropertyFrame() override { return E_NOTIMPL; }

    // IDispatch: the ambient properties. UserMode true is what makes a control behave as it
    // does on a running form rather than in a designer.
    STDMETHODIMP GetTypeInfoCount(UINT* count) override {
        *count = 0;
        return S_OK;
    }
    STDMETHODIMP GetTypeInfo(UINT, LCID, ITypeInfo** out) override {
        *out = nullptr;
        return E_NOTIMPL;
    }
    STDMETHODIMP GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override {
        return DISP_E_UNKNOWNNAME;
    }
    STDMETHODIMP Invoke(DISPID member, REFIID, LCID, WORD flags, DISPPARAMS*, VARIANT* result,
                        EXCEPINFO*, UINT*) override {
        if (!(flags & DISPATCH_PROPERTYGET) || !result)
            return DISP_E_MEMBERNOTFOUND;
        VariantInit(result);
        switch (member) {
        case DISPID_AMBIENT_USERMODE:
            return boolean(result, true);
        case DISPID_AMBIENT_UIDEAD:
        case DISPID_AMBIENT_SHOWHATCHING:
        case DISPID_AMBIENT_SHOWGRABHANDLES:
        case DISPID_AMBIENT_DISPLAYASDEFAULT:
        case DISPID_AMBIENT_MESSAGEREFLECT:
            return boolean(result, false);
        case DISPID_AMBIENT_LOCALEID:
            result->vt = VT_I4;
            result->lVal = static_cast<LONG>(GetUserDefaultLCID());
            return S_OK;
        default:
            return DISP_E_MEMBERNOTFOUND;
        }
    }

private:
    ~Site() = default;
    static HRESULT boolean(VARIANT* result, bool value) {
        result->vt = VT_BOOL;
        result->boolVal = value ? VARIANT_TRUE : VARIANT_FALSE;
        return S_OK;
    }

    HWND window_;
    std::wstring name_; // the form's name for the control
};

// Receives the control's events on its default source interface and hands each to the host.
class EventSink final : public PlainDispatch {
public:
    EventSink(const IID& iid, Ref<ITypeInfo> info, EventHandler onEvent)
        : PlainDispatch(iid), info_(std::move(info)), onEvent_(std::move(onEvent)) {}
    STDMETHODIMP GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override {
        return E_NOTIMPL;
    }
    STDMETHODIMP Invoke(DISPID member, REFIID, LCID, WORD, DISPPARAMS* params, VARIANT*, EXCEPINFO*,
                        UINT*) override {
        // rgvarg holds the arguments last first; the program gets them in declared order.
        const UINT count = params ? params->cArgs : 0;
        std::vector<VARIANT> ordered(count);
        for (UINT i = 0; i < count; ++i)
            ordered[i] = params->rgvarg[count - 1 - i];
        onEvent_(member, nameOf(member), ordered.data(), count);
        return S_OK;
    }

private:
    ~EventSink() = default;
    std::string nameOf(DISPID member) const {
        BSTR name = nullptr;
        if (!info_ || FAILED(info_->GetDocumentation(member, &name, nullptr, nullptr, nullptr)) ||
            !name)
            return "-";
        std::string text = percentEncode(toUtf8(name, SysStringLen(name)));
        SysFreeString(name);
        return text.empty() ? "-" : text;
    }

    Ref<ITypeInfo> info_;
    EventHandler onEvent_;
};

// The coclass's type information from the type library registered for its CLSID.
Ref<ITypeInfo> registeredCoclass(const CLSID& clsid) {
    wchar_t clsidText[64], key[128], libText[64];
    StringFromGUID2(clsid, clsidText, 64);
    swprintf(key, 128, L"CLSID\\%ls\\TypeLib", clsidText);
    LONG size = sizeof libText;
    GUID libid;
    if (RegQueryValueW(HKEY_CLASSES_ROOT, key, libText, &size) != ERROR_SUCCESS ||
        FAILED(CLSIDFromString(libText, &libid)))
        return {};
    // The newest registered version of that library: its subkeys are "major.minor" in hex.
    swprintf(key, 128, L"TypeLib\\%ls", libText);
    HKEY versions;
    if (RegOpenKeyExW(HKEY_CLASSES_ROOT, key, 0, KEY_READ, &versions) != ERROR_SUCCESS)
        return {};
    unsigned long best = 0;
    wchar_t name[64];
    for (DWORD i = 0; RegEnumKeyW(versions, i, name, 64) == ERROR_SUCCESS; ++i) {
        wchar_t* dot = nullptr;
        const unsigned long major = wcstoul(name, &dot, 16);
        const unsigned long minor = *dot == L'.' ? wcstoul(dot + 1, nullptr, 16) : 0;
        best = std::max(best, (major << 16) | (minor & 0xFFFF));
    }
    RegCloseKey(versions);
    Ref<ITypeLib> library;
    Ref<ITypeInfo> coclass;
    if (SUCCEEDED(LoadRegTypeLib(libid, best >> 16, best & 0xFFFF, 0, library.put())))
        library->GetTypeInfoOfGuid(clsid, coclass.put());
    return coclass;
}

// The interface marked [default, source] in a coclass.
Ref<ITypeInfo> defaultSource(ITypeInfo* coclass, IID& iid) {
    TYPEATTR* attr = nullptr;
    if (!coclass || FAILED(coclass->GetTypeAttr(&attr)))
        return {};
    const WORD count = attr->typekind == TKIND_COCLASS ? attr->cImplTypes : 0;
    coclass->ReleaseTypeAttr(attr);
    for (UINT i = 0; i < count; ++i) {
        INT flags = 0;
        HREFTYPE ref;
        Ref<ITypeInfo> source;
        if (FAILED(coclass->GetImplTypeFlags(i, &flags)) ||
            (flags & (IMPLTYPEFLAG_FDEFAULT | IMPLTYPEFLAG_FSOURCE)) !=
                (IMPLTYPEFLAG_FDEFAULT | IMPLTYPEFLAG_FSOURCE) ||
            FAILED(coclass->GetRefTypeOfImplType(i, &ref)) ||
            FAILED(coclass->GetRefTypeInfo(ref, source.put())) ||
            FAILED(source->GetTypeAttr(&attr)))
            continue;
        iid = attr->guid;
        source->ReleaseTypeAttr(attr);
        return source;
    }
    return {};
}

// Finds the default event source (the control's own class information first, then its
// registered type library) and advises a sink on it. A control without events is no error.
void adviseEvents(Control& control, const CLSID& clsid, EventHandler onEvent) {
    Ref<ITypeInfo> coclass;
    if (auto info = control.object.query<IProvideClassInfo>(IID_IProvideClassInfo))
        info->GetClassInfo(coclass.put());
    if (!coclass)
        coclass = registeredCoclass(clsid);
    IID iid = IID_NULL;
    Ref<ITypeInfo> source = defaultSource(coclass.get(), iid);
    if (!source) {
        auto info2 = control.object.query<IProvideClassInfo2>(IID_IProvideClassInfo2);
        if (!info2 || FAILED(info2->GetGUID(GUIDKIND_DEFAULT_SOURCE_DISP_IID, &iid)))
            return;
    }
    auto container = control.object.query<IConnectionPointContainer>(IID_IConnectionPointContainer);
    if (!container || FAILED(container->FindConnectionPoint(iid, control.point.put())))
        return;
    auto sink = Ref<IDispatch>::adopt(new EventSink(iid, source, std::move(onEvent)));
    if (FAILED(control.point->Advise(sink.get(), &control.cookie)))
        control.point.reset();
}

// OLEMISC says whether the control wants to be active: one that is visible, or that asks to be
// activated when visible, gets in-place activation on the hidden window as on a shown form.
bool wantsActivation(DWORD misc) {
    return (misc & OLEMISC_ACTIVATEWHENVISIBLE) || !(misc & OLEMISC_INVISIBLEATRUNTIME);
}

HRESULT initNew(IUnknown* object) {
    Ref<IPersistStreamInit> persist;
    if (FAILED(object->QueryInterface(IID_IPersistStreamInit, persist.putVoid())))
        return S_OK; // nothing to initialise
    return persist->InitNew();
}

// Site, initialisation and activation, in the order a form container uses.
HRESULT embed(Control& control, HWND parent, Problem& problem) {
    DWORD misc = 0;
    control.ole->GetMiscStatus(DVASPECT_CONTENT, &misc);
    const bool siteFirst = misc & OLEMISC_SETCLIENTSITEFIRST;
    HRESULT hr = siteFirst ? control.ole->SetClientSite(control.site.get()) : S_OK;
    if (SUCCEEDED(hr))
        hr = initNew(control.object.get());
    if (SUCCEEDED(hr) && !siteFirst)
        hr = control.ole->SetClientSite(control.site.get());
    if (FAILED(hr)) {
        problem.text = "the control refused its site or initialisation";
        return hr;
    }
    if (wantsActivation(misc)) {
        RECT area{0, 0, 200, 100};
        const HRESULT activated = control.ole->DoVerb(OLEIVERB_INPLACEACTIVATE, nullptr,
                                                      control.site.get(), 0, parent, &area);
        // A control that cannot be activated may still work through automation: say so for
        // people and go on.
        if (FAILED(activated))
            std::fprintf(stderr, "velkar-dock: in-place activation failed: %08lX\n",
                         static_cast<unsigned long>(activated));
    }
    return S_OK;
}

// The object of a registered class, or why there is none.
HRESULT createObject(const CLSID& clsid, const std::optional<std::wstring>& key, Control& control,
                     Problem& problem) {
    Ref<IClassFactory> factory;
    HRESULT hr = CoGetClassObject(clsid, CLSCTX_INPROC_SERVER, nullptr, IID_IClassFactory,
                                  factory.putVoid());
    if (SUCCEEDED(hr))
        hr = factory->CreateInstance(nullptr, IID_IUnknown, control.object.putVoid());
    if (hr == CLASS_E_NOTLICENSED)
        hr = createLicensed(factory.get(), key, control.object, problem);
    if (SUCCEEDED(hr))
        return control.object->QueryInterface(IID_IDispatch, control.dispatch.putVoid());
    if (hr == CLASS_E_NOTLICENSED)
        return hr; // the control is there, its licence is not
    std::fprintf(stderr, "velkar-dock: creating the control failed: %08lX\n",
                 static_cast<unsigned long>(hr));
    const Diagnosis diagnosis = diagnoseServer(clsid, hr);
    problem.text = diagnosis.text;
    problem.details = diagnosis.details;
    return diagnosis.hr;
}

} // namespace

HRESULT createControl(const std::wstring& progId, const std::optional<std::wstring>& key,
                      HWND parent, EventHandler onEvent, Control& control, Problem& problem) {
    CLSID clsid;
    HRESULT hr = CLSIDFromProgID(progId.c_str(), &clsid);
    if (hr == CO_E_CLASSSTRING)
        hr = REGDB_E_CLASSNOTREG; // an unknown ProgID is a class that is not registered
    if (SUCCEEDED(hr))
        hr = createObject(clsid, key, control, problem);
    if (FAILED(hr)) {
        control = Control();
        return hr;
    }
    control.site = Ref<IOleClientSite>::adopt(new Site(parent, formName(progId)));
    control.ole = control.object.query<IOleObject>(IID_IOleObject);
    hr = control.ole ? embed(control, parent, problem) : initNew(control.object.get());
    if (FAILED(hr)) {
        releaseControl(control);
        return hr;
    }
    adviseEvents(control, clsid, std::move(onEvent));
    return S_OK;
}

void releaseControl(Control& control) {
    if (control.point)
        control.point->Unadvise(control.cookie);
    if (control.ole) {
        if (auto inPlace = control.ole.query<IOleInPlaceObject>(IID_IOleInPlaceObject))
            inPlace->InPlaceDeactivate();
        control.ole->Close(OLECLOSE_NOSAVE);
        control.ole->SetClientSite(nullptr);
    }
    control = Control(); // releases every reference, the control's last among them
}

} // namespace dock
