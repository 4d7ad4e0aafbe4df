#pragma once
// The extended control a form wraps around each of its controls: what the form knows of the
// control rather than the control itself. Some controls ask their site for it
// (IOleControlSite::GetExtendedControl) and read their own Name from it, as the form's designer
// named them.

#include "Ref.h"

#include <oaidl.h>

#include <string>

namespace dock {

// The form's name of a control of `progId`: the class part of the ProgID (after the last dot,
// a version number after it left out) with "1" after it, as a form names its first control of
// a class: "NetoCtl1" for "NETOLibCtl.NetoCtl".
std::wstring formName(const std::wstring& progId);

// An extender with `Name`, `Visible` (false: the form is never shown) and `Parent` (`parent`,
// or empty), read-only, reached by GetIDsOfNames and Invoke.
Ref<IDispatch> createExtender(const std::wstring& name, Ref<IDispatch> parent);

} // namespace dock
