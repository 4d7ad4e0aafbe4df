#pragma once
// The part both test controls share: what a form container needs of a control (OLE object,
// persistence, in-place object, one connection point for the default events, class
// information), the recording of every call, and events fired later from a window timer.

#include "../src/Ref.h"

#include <windows.h>

#include <ocidl.h>
#include <olectl.h>

#include <deque>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

namespace fake {

extern LONG g_objects; // live controls, for DllCanUnloadNow
extern LONG g_locks;   // locks of the class factories, for DllCanUnloadNow

struct FakeClass {
    const char* name; // "NetoCtl"; begins every record line
    CLSID clsid;
    IID events;           // the default source interface
    DWORD misc;           // OLEMISC flags the control reports
    bool offersClassInfo; // whether it answers IProvideClassInfo(2)
};

// A VARIANT that by-reference values point into; shared, so that an event stays copyable.
using HeldVariant = std::shared_ptr<VARIANT>;

// An event waiting for the timer: arguments in declared order.
struct Event {
    DISPID id;
    std::string name;
    std::vector<VARIANT> args;
    // What by-reference arguments point to: on the heap, so that moving the event moves no value.
    std::vector<HeldVariant> held = {};
};
VARIANT shortValue(SHORT value);
VARIANT longValue(LONG value);
VARIANT textValue(const std::wstring& text);
// An empty VARIANT of that type, for the caller to fill in.
VARIANT typedValue(VARTYPE type);
// VT_BYREF to `value`, which `held` keeps (VT_BYREF|VT_VARIANT when `whole`, else VT_BYREF and
// the value's own type).
VARIANT byReference(std::vector<HeldVariant>& held, VARIANT value, bool whole = false);

class FakeControl
    : public dock::ComObject<IDispatch, IOleObject, IPersistStreamInit, IOleInPlaceObject,
                             IConnectionPointContainer, IProvideClassInfo2> {
public:
    explicit FakeControl(const FakeClass& kind);

    // IUnknown
    STDMETHODIMP QueryInterface(REFIID iid, void** out) override;

    // IDispatch: checks, records and hands the member to the control.
    STDMETHODIMP GetTypeInfoCount(UINT* count) override;
    STDMETHODIMP GetTypeInfo(UINT, LCID, ITypeInfo** out) override;
    STDMETHODIMP GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override;
    STDMETHODIMP Invoke(DISPID id, REFIID, LCID, WORD flags, DISPPARAMS* params, VARIANT* result,
                        EXCEPINFO* exception, UINT* argError) override;

    // IOleObject
    STDMETHODIMP SetClientSite(IOleClientSite* site) override;
    STDMETHODIMP GetClientSite(IOleClientSite** site) override;
    STDMETHODIMP SetHostNames(LPCOLESTR, LPCOLESTR) override { return S_OK; }
    STDMETHODIMP Close(DWORD) override;
    STDMETHODIMP SetMoniker(DWORD, IMoniker*) override { return E_NOTIMPL; }
    STDMETHODIMP GetMoniker(DWORD, DWORD, IMoniker**) override { return E_NOTIMPL; }
    STDMETHODIMP InitFromData(IDataObject*, BOOL, DWORD) override { return E_NOTIMPL; }
    STDMETHODIMP GetClipboardData(DWORD, IDataObject**) override { return E_NOTIMPL; }
    STDMETHODIMP DoVerb(LONG verb, LPMSG, IOleClientSite* site, LONG, HWND parent,
                        LPCRECT area) override;
    STDMETHODIMP EnumVerbs(IEnumOLEVERB**) override { return E_NOTIMPL; }
    STDMETHODIMP Update() override { return S_OK; }
    STDMETHODIMP IsUpToDate() override { return S_OK; }
    STDMETHODIMP GetUserClassID(CLSID* clsid) override;
    STDMETHODIMP GetUserType(DWORD, LPOLESTR*) override { return OLE_S_USEREG; }
    STDMETHODIMP SetExtent(DWORD, SIZEL*) override { return S_OK; }
    STDMETHODIMP GetExtent(DWORD, SIZEL*) override { return E_NOTIMPL; }
    STDMETHODIMP Advise(IAdviseSink*, DWORD*) override { return E_NOTIMPL; }
    STDMETHODIMP Unadvise(DWORD) override { return E_NOTIMPL; }
    STDMETHODIMP EnumAdvise(IEnumSTATDATA**) override { return E_NOTIMPL; }
    STDMETHODIMP GetMiscStatus(DWORD, DWORD* status) override;
    STDMETHODIMP SetColorScheme(LOGPALETTE*) override { return E_NOTIMPL; }

    // IPersistStreamInit
    STDMETHODIMP GetClassID(CLSID* clsid) override;
    STDMETHODIMP IsDirty() override { return S_FALSE; }
    STDMETHODIMP Load(LPSTREAM) override { return E_NOTIMPL; }
    STDMETHODIMP Save(LPSTREAM, BOOL) override { return E_NOTIMPL; }
    STDMETHODIMP GetSizeMax(ULARGE_INTEGER*) override { return E_NOTIMPL; }
    STDMETHODIMP InitNew() override;

    // IOleInPlaceObject
    STDMETHODIMP GetWindow(HWND* window) override;
    STDMETHODIMP ContextSensitiveHelp(BOOL) override { return E_NOTIMPL; }
    STDMETHODIMP InPlaceDeactivate() override;
    STDMETHODIMP UIDeactivate() override { return S_OK; }
    STDMETHODIMP SetObjectRects(LPCRECT, LPCRECT) override { return S_OK; }
    STDMETHODIMP ReactivateAndUndo() override { return E_NOTIMPL; }

    // IConnectionPointContainer: the default source only.
    STDMETHODIMP EnumConnectionPoints(IEnumConnectionPoints**) override { return E_NOTIMPL; }
    STDMETHODIMP FindConnectionPoint(REFIID iid, IConnectionPoint** point) override;

    // IProvideClassInfo2
    STDMETHODIMP GetClassInfo(ITypeInfo** info) override;
    STDMETHODIMP GetGUID(DWORD kind, GUID* guid) override;

    // Fires the next waiting event; called by the timer window.
    void fireNext();

protected:
    virtual ~FakeControl();

    // The control's own members. `args` are in declared order (rgvarg reversed); on a type
    // fault set `argError` to the declared position.
    virtual const char* memberName(DISPID id) const = 0;
    virtual HRESULT member(DISPID id, WORD flags, std::vector<VARIANT*>& args, VARIANT* result,
                           EXCEPINFO* exception, UINT& argError) = 0;

    // Exactly these types, in this order; DISP_E_BADPARAMCOUNT or DISP_E_TYPEMISMATCH else.
    static HRESULT expect(const std::vector<VARIANT*>& args, std::initializer_list<VARTYPE> types,
                          UINT& argError);
    // Queues events for the timer: they reach the sink after the call has returned.
    void later(std::vector<Event> events);
    // Fires one event at once, inside the running call.
    void fire(Event& event);
    // The advised sink, with a reference for the caller; nullptr when none.
    IDispatch* sink() const;

private:
    // The connection point of the default source: one sink at a time. It lives inside the
    // control and counts its references there.
    class Point final : public IConnectionPoint {
    public:
        explicit Point(FakeControl& owner) : owner_(owner) {}
        STDMETHODIMP QueryInterface(REFIID iid, void** out) override;
        STDMETHODIMP_(ULONG) AddRef() override { return owner_.AddRef(); }
        STDMETHODIMP_(ULONG) Release() override { return owner_.Release(); }
        STDMETHODIMP GetConnectionInterface(IID* iid) override;
        STDMETHODIMP GetConnectionPointContainer(IConnectionPointContainer** out) override;
        STDMETHODIMP Advise(IUnknown* sink, DWORD* cookie) override;
        STDMETHODIMP Unadvise(DWORD cookie) override;
        STDMETHODIMP EnumConnections(IEnumConnections**) override { return E_NOTIMPL; }

    private:
        FakeControl& owner_;
    };

    Point point_{*this};
    const FakeClass& kind_;
    IOleClientSite* site_ = nullptr;
    IDispatch* sink_ = nullptr;
    HWND timerWindow_ = nullptr;
    HWND ownWindow_ = nullptr; // while in-place active
    bool initialised_ = false;
    std::deque<Event> waiting_;
};

ITypeInfo* loadClassInfo(const CLSID& clsid);

} // namespace fake
