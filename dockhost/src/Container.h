#pragma once
// Hosting one control as a form does: the client site it talks to, the sink for its events,
// and creating, activating and releasing it.

#include "Ref.h"

#include <ocidl.h>
#include <oleidl.h>

#include <functional>
#include <optional>
#include <string>

namespace dock {

// Called with each event: its dispatch id, its name ("-" when unknown) and its arguments in
// their declared order.
using EventHandler =
    std::function<void(DISPID, const std::string&, const VARIANT* args, UINT count)>;

struct Control {
    Ref<IUnknown> object;
    Ref<IDispatch> dispatch;
    Ref<IOleObject> ole;         // empty for a plain automation object
    Ref<IOleClientSite> site;    // our site, kept until the control is closed
    Ref<IConnectionPoint> point; // the default event source, when one was found
    DWORD cookie = 0;
};

// What more there is to say about a creation that failed.
struct Problem {
    std::string text;    // for people; the HRESULT's own text follows it
    std::string details; // named details of the answer ("server=str:..."), or nothing
};

// Creates the control of `progId` with a client site on `parent` and advises its default event
// source with a sink that calls `onEvent`; `key` is a licence key for a licensed control. On
// failure returns the HRESULT and leaves nothing behind; `problem` may say more.
HRESULT createControl(const std::wstring& progId, const std::optional<std::wstring>& key,
                      HWND parent, EventHandler onEvent, Control& control, Problem& problem);

// Unadvises, deactivates, closes and releases the control.
void releaseControl(Control& control);

} // namespace dock
