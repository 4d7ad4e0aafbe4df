#include "FakeControl.h"

#include "../src/Text.h"
#include "ControlSite.h"
#include "Misbehaviour.h"
#include "Record.h"
#include "Switches.h"

namespace fake {

LONG g_objects = 0;
LONG g_locks = 0;
extern HMODULE g_module;

namespace {

constexpr UINT_PTR kEventTimer = 1;
constexpr UINT kEventSpacingMs = 60; // between events, like a slow line
constexpr DWORD kCookie = 1;

LRESULT CALLBACK timerProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_TIMER && wParam == kEventTimer) {
        auto* control = reinterpret_cast<FakeControl*>(GetWindowLongPtrW(window, GWLP_USERDATA));
        if (control)
            control->fireNext();
        return 0;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

// A message-only window on the control's thread: its timer fires the events there, as a
// control's own window timer would.
HWND createTimerWindow(FakeControl* control) {
    static const wchar_t* className = L"VelkarFakeControlTimer";
    WNDCLASSW windowClass{};
    windowClass.lpfnWndProc = timerProc;
    windowClass.hInstance = g_module;
    windowClass.lpszClassName = className;
    RegisterClassW(&windowClass); // fails harmlessly when already registered
    HWND window =
        CreateWindowExW(0, className, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, g_module, nullptr);
    SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(control));
    return window;
}

std::string kindOf(WORD flags) {
    if (flags & DISPATCH_PROPERTYPUT)
        return "put";
    if (flags & DISPATCH_PROPERTYPUTREF)
        return "putref";
    if (flags & DISPATCH_METHOD)
        return "call";
    return "get";
}

std::string eventLine(const char* control, const Event& event) {
    std::string line =
        std::string(control) + " fire " + event.name + " " + std::to_string(event.id);
    for (const VARIANT& arg : event.args)
        line += " " + describe(arg);
    return line;
}

} // namespace

VARIANT shortValue(SHORT value) {
    VARIANT v;
    VariantInit(&v);
    v.vt = VT_I2;
    v.iVal = value;
    return v;
}

VARIANT longValue(LONG value) {
    VARIANT v;
    VariantInit(&v);
    v.vt = VT_I4;
    v.lVal = value;
    return v;
}

VARIANT textValue(const std::wstring& text) {
    VARIANT v;
    VariantInit(&v);
    v.vt = VT_BSTR;
    v.bstrVal = SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
    return v;
}

VARIANT typedValue(VARTYPE type) {
    VARIANT v;
    VariantInit(&v);
    v.vt = type;
    return v;
}

VARIANT byReference(std::vector<HeldVariant>& held, VARIANT value, bool whole) {
    VARIANT* target = new VARIANT(value);
    held.emplace_back(target, [](VARIANT* v) {
        VariantClear(v);
        delete v;
    });
    VARIANT v;
    VariantInit(&v);
    if (whole) {
        v.vt = VT_BYREF | VT_VARIANT;
        v.pvarVal = target;
    } else if (value.vt == VT_DECIMAL) {
        v.vt = VT_BYREF | VT_DECIMAL;
        v.pdecVal = &target->decVal;
    } else {
        v.vt = VT_BYREF | value.vt;
        v.byref = &target->lVal; // every other value starts where lVal does
    }
    return v;
}

FakeControl::FakeControl(const FakeClass& kind) : kind_(kind) {
    InterlockedIncrement(&g_objects);
    timerWindow_ = createTimerWindow(this);
    record(std::string(kind_.name) + " create" + (timerWindow_ ? "" : " (no timer window)"));
}

FakeControl::~FakeControl() {
    KillTimer(timerWindow_, kEventTimer);
    DestroyWindow(timerWindow_);
    for (Event& event : waiting_)
        for (VARIANT& arg : event.args)
            VariantClear(&arg);
    if (sink_)
        sink_->Release();
    if (site_)
        site_->Release();
    record(std::string(kind_.name) + " destroyed");
    InterlockedDecrement(&g_objects);
}

STDMETHODIMP FakeControl::QueryInterface(REFIID iid, void** out) {
    *out = nullptr;
    if (iid == IID_IUnknown || iid == IID_IDispatch)
        *out = static_cast<IDispatch*>(this);
    else if (iid == IID_IOleObject)
        *out = static_cast<IOleObject*>(this);
    else if (iid == IID_IPersist || iid == IID_IPersistStreamInit)
        *out = static_cast<IPersistStreamInit*>(this);
    else if (iid == IID_IOleWindow || iid == IID_IOleInPlaceObject)
        *out = static_cast<IOleInPlaceObject*>(this);
    else if (iid == IID_IConnectionPointContainer)
        *out = static_cast<IConnectionPointContainer*>(this);
    else if (kind_.offersClassInfo &&
             (iid == IID_IProvideClassInfo || iid == IID_IProvideClassInfo2))
        *out = static_cast<IProvideClassInfo2*>(this);
    else
        return E_NOINTERFACE;
    AddRef();
    return S_OK;
}

STDMETHODIMP FakeControl::GetTypeInfoCount(UINT* count) {
    *count = 0; // the host must not need it: it finds events through the class information
    return S_OK;
}

STDMETHODIMP FakeControl::GetTypeInfo(UINT, LCID, ITypeInfo** out) {
    *out = nullptr;
    return E_NOTIMPL;
}

STDMETHODIMP FakeControl::GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) {
    return DISP_E_UNKNOWNNAME; // members are reached by dispatch id only
}

STDMETHODIMP FakeControl::Invoke(DISPID id, REFIID, LCID, WORD flags, DISPPARAMS* params,
                                 VARIANT* result, EXCEPINFO* exception, UINT* argError) {
    DISPPARAMS none{};
    if (!params)
        params = &none;
    std::string line = std::string(kind_.name) + " " + kindOf(flags) + " " + memberName(id) + " " +
                       std::to_string(id);
    if (switchOn(L"VELKAR_FAKE_PRINT"))
        printToStandardOutput(std::string(kind_.name) + " prints in " + kindOf(flags) + " " +
                              std::to_string(id));
    // Declared order is rgvarg reversed; named arguments other than the property value are
    // not part of any contract here.
    std::vector<VARIANT*> args;
    for (UINT i = params->cArgs; i > 0; --i) {
        args.push_back(&params->rgvarg[i - 1]);
        line += " " + describe(params->rgvarg[i - 1]);
    }
    const bool put = flags & DISPATCH_PROPERTYPUT;
    const bool namedRight =
        put ? params->cNamedArgs == 1 && params->rgdispidNamedArgs[0] == DISPID_PROPERTYPUT
            : params->cNamedArgs == 0;
    VARIANT ignored;
    VariantInit(&ignored);
    UINT position = static_cast<UINT>(-1);
    const HRESULT hr =
        namedRight ? member(id, flags, args, result ? result : &ignored, exception, position)
                   : DISP_E_PARAMNOTFOUND;
    if (argError && position < args.size())
        *argError = static_cast<UINT>(args.size() - 1 - position);
    if (FAILED(hr))
        line += " -> error " + dock::hresultHex(hr);
    else
        line += " -> " + (put ? std::string("ok") : describe(result ? *result : ignored));
    VariantClear(&ignored);
    record(line);
    return hr;
}

HRESULT FakeControl::expect(const std::vector<VARIANT*>& args, std::initializer_list<VARTYPE> types,
                            UINT& argError) {
    if (args.size() != types.size())
        return DISP_E_BADPARAMCOUNT;
    UINT position = 0;
    for (VARTYPE type : types) {
        if (args[position]->vt != type) {
            argError = position;
            return DISP_E_TYPEMISMATCH;
        }
        ++position;
    }
    return S_OK;
}

void FakeControl::later(std::vector<Event> events) {
    for (Event& event : events)
        waiting_.push_back(std::move(event));
    if (!SetTimer(timerWindow_, kEventTimer, kEventSpacingMs, nullptr))
        record(std::string(kind_.name) + " SetTimer failed " + std::to_string(GetLastError()));
}

void FakeControl::fire(Event& event) {
    std::vector<VARIANT> rgvarg(event.args.rbegin(), event.args.rend());
    DISPPARAMS params{rgvarg.data(), nullptr, static_cast<UINT>(rgvarg.size()), 0};
    record(eventLine(kind_.name, event) + (sink_ ? "" : " (no sink)"));
    if (sink_) {
        IDispatch* sink = sink_;
        sink->AddRef(); // the sink may be unadvised while it runs
        sink->Invoke(event.id, IID_NULL, 0, DISPATCH_METHOD, &params, nullptr, nullptr, nullptr);
        sink->Release();
    }
    for (VARIANT& arg : event.args)
        VariantClear(&arg);
}

IDispatch* FakeControl::sink() const {
    if (sink_)
        sink_->AddRef();
    return sink_;
}

void FakeControl::fireNext() {
    if (waiting_.empty()) {
        KillTimer(timerWindow_, kEventTimer);
        return;
    }
    Event event = std::move(waiting_.front());
    waiting_.pop_front();
    AddRef();
    fire(event);
    Release();
}

STDMETHODIMP FakeControl::SetClientSite(IOleClientSite* site) {
    if (site_)
        site_->Release();
    site_ = site;
    if (!site_) {
        record(std::string(kind_.name) + " SetClientSite null");
        return S_OK;
    }
    site_->AddRef();
    // Controls read UserMode from the site's ambient properties to know they run on a form.
    std::string userMode = "none";
    IDispatch* ambient = nullptr;
    if (SUCCEEDED(site_->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(&ambient)))) {
        DISPPARAMS none{};
        VARIANT value;
        VariantInit(&value);
        const HRESULT hr = ambient->Invoke(DISPID_AMBIENT_USERMODE, IID_NULL, 0,
                                           DISPATCH_PROPERTYGET, &none, &value, nullptr, nullptr);
        userMode = SUCCEEDED(hr) ? describe(value) : "error " + dock::hresultHex(hr);
        VariantClear(&value);
        ambient->Release();
    }
    record(std::string(kind_.name) + " SetClientSite UserMode=" + userMode);
    if (switchOn(L"VELKAR_FAKE_WANTS_EXTENDER")) {
        // Its form name, unless the test names another one.
        std::wstring expected = switchText(L"VELKAR_FAKE_EXTENDER_NAME");
        if (expected.empty())
            expected = dock::fromUtf8(kind_.name).value_or(L"") + L"1";
        return checkControlSite(site_, kind_.name, expected);
    }
    return S_OK;
}

STDMETHODIMP FakeControl::GetClientSite(IOleClientSite** site) {
    *site = site_;
    if (site_)
        site_->AddRef();
    return S_OK;
}

STDMETHODIMP FakeControl::Close(DWORD) {
    record(std::string(kind_.name) + " Close");
    InPlaceDeactivate();
    return S_OK;
}

STDMETHODIMP FakeControl::DoVerb(LONG verb, LPMSG, IOleClientSite* site, LONG, HWND parent,
                                 LPCRECT) {
    std::string line = std::string(kind_.name) + " DoVerb " + std::to_string(verb);
    if (verb != OLEIVERB_INPLACEACTIVATE || ownWindow_) {
        record(line);
        return S_OK;
    }
    // In-place activation as a windowed control does it: ask the site, take its window, and
    // put our own window inside it.
    IOleInPlaceSite* inPlace = nullptr;
    IOleClientSite* through = site ? site : site_;
    if (!through ||
        FAILED(through->QueryInterface(IID_IOleInPlaceSite, reinterpret_cast<void**>(&inPlace)))) {
        record(line + " no-in-place-site");
        return E_NOINTERFACE;
    }
    HWND siteWindow = nullptr;
    IOleInPlaceFrame* frame = nullptr;
    IOleInPlaceUIWindow* document = nullptr;
    RECT position{}, clip{};
    OLEINPLACEFRAMEINFO info{};
    info.cb = sizeof info;
    const bool ok =
        inPlace->CanInPlaceActivate() == S_OK && SUCCEEDED(inPlace->OnInPlaceActivate()) &&
        SUCCEEDED(inPlace->GetWindow(&siteWindow)) &&
        SUCCEEDED(inPlace->GetWindowContext(&frame, &document, &position, &clip, &info));
    if (frame)
        frame->Release();
    if (document)
        document->Release();
    inPlace->Release();
    if (ok)
        ownWindow_ = CreateWindowExW(0, L"STATIC", L"", WS_CHILD, position.left, position.top,
                                     position.right - position.left, position.bottom - position.top,
                                     siteWindow, nullptr, g_module, nullptr);
    line += std::string(" in-place parent=") + (parent && parent == siteWindow ? "site" : "other") +
            (parent && !IsWindowVisible(parent) ? ",hidden" : ",visible") +
            " frame=" + (frame ? "yes" : "no") + " window=" + (ownWindow_ ? "yes" : "no");
    record(line);
    return ok && ownWindow_ ? S_OK : E_FAIL;
}

STDMETHODIMP FakeControl::GetUserClassID(CLSID* clsid) {
    *clsid = kind_.clsid;
    return S_OK;
}

STDMETHODIMP FakeControl::GetMiscStatus(DWORD, DWORD* status) {
    *status = kind_.misc;
    return S_OK;
}

STDMETHODIMP FakeControl::GetClassID(CLSID* clsid) {
    *clsid = kind_.clsid;
    return S_OK;
}

STDMETHODIMP FakeControl::InitNew() {
    record(std::string(kind_.name) + " InitNew");
    if (initialised_)
        return E_UNEXPECTED; // a second initialisation is the container's fault
    initialised_ = true;
    return S_OK;
}

STDMETHODIMP FakeControl::GetWindow(HWND* window) {
    *window = ownWindow_;
    return ownWindow_ ? S_OK : E_FAIL;
}

STDMETHODIMP FakeControl::InPlaceDeactivate() {
    if (!ownWindow_)
        return S_OK;
    record(std::string(kind_.name) + " InPlaceDeactivate");
    DestroyWindow(ownWindow_);
    ownWindow_ = nullptr;
    IOleInPlaceSite* inPlace = nullptr;
    if (site_ &&
        SUCCEEDED(site_->QueryInterface(IID_IOleInPlaceSite, reinterpret_cast<void**>(&inPlace)))) {
        inPlace->OnInPlaceDeactivate();
        inPlace->Release();
    }
    return S_OK;
}

STDMETHODIMP FakeControl::FindConnectionPoint(REFIID iid, IConnectionPoint** point) {
    *point = nullptr;
    if (iid != kind_.events)
        return CONNECT_E_NOCONNECTION;
    *point = &point_;
    AddRef();
    return S_OK;
}

STDMETHODIMP FakeControl::Point::QueryInterface(REFIID iid, void** out) {
    *out = nullptr;
    if (iid != IID_IUnknown && iid != IID_IConnectionPoint)
        return E_NOINTERFACE;
    *out = this;
    AddRef();
    return S_OK;
}

STDMETHODIMP FakeControl::Point::GetConnectionInterface(IID* iid) {
    *iid = owner_.kind_.events;
    return S_OK;
}

STDMETHODIMP FakeControl::Point::GetConnectionPointContainer(IConnectionPointContainer** out) {
    *out = &owner_;
    owner_.AddRef();
    return S_OK;
}

STDMETHODIMP FakeControl::Point::Advise(IUnknown* sink, DWORD* cookie) {
    if (owner_.sink_)
        return CONNECT_E_ADVISELIMIT;
    // Like a real source: the sink must answer for the event interface itself.
    const HRESULT hr =
        sink->QueryInterface(owner_.kind_.events, reinterpret_cast<void**>(&owner_.sink_));
    record(std::string(owner_.kind_.name) + " Advise" +
           (SUCCEEDED(hr) ? "" : " refused " + dock::hresultHex(hr)));
    if (FAILED(hr))
        return CONNECT_E_CANNOTCONNECT;
    *cookie = kCookie;
    return S_OK;
}

STDMETHODIMP FakeControl::Point::Unadvise(DWORD cookie) {
    record(std::string(owner_.kind_.name) + " Unadvise");
    if (cookie != kCookie || !owner_.sink_)
        return CONNECT_E_NOCONNECTION;
    owner_.sink_->Release();
    owner_.sink_ = nullptr;
    return S_OK;
}

STDMETHODIMP FakeControl::GetClassInfo(ITypeInfo** info) {
    *info = loadClassInfo(kind_.clsid);
    return *info ? S_OK : E_FAIL;
}

STDMETHODIMP FakeControl::GetGUID(DWORD kind, GUID* guid) {
    if (kind != GUIDKIND_DEFAULT_SOURCE_DISP_IID)
        return E_INVALIDARG;
    *guid = kind_.events;
    return S_OK;
}

} // namespace fake
