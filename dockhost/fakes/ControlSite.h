#pragma once
// What a demanding control asks of its container's control site when it gets its site
// (VELKAR_FAKE_WANTS_EXTENDER): every IOleControlSite member, and its extender's Name,
// Visible and Parent. It records the answers.

#include <windows.h>

#include <ocidl.h>

#include <string>

namespace fake {

// S_OK when the site gives an extender whose Name is `expectedName`, E_FAIL otherwise (the
// control then refuses the site, and with it its creation).
HRESULT checkControlSite(IOleClientSite* site, const char* control,
                         const std::wstring& expectedName);

} // namespace fake
