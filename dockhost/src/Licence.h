#pragma once
// Creating a licensed control: one whose class factory (IClassFactory2) refuses a plain creation
// and wants a licence key, as a form's control of that kind gets one.

#include "Container.h"

#include <optional>
#include <string>

namespace dock {

// Creates the object through `factory` after a plain creation was refused with
// CLASS_E_NOTLICENSED: with the PC's run-time key (RequestLicKey, where the licence is
// installed), else with `key` (the create request's). CLASS_E_NOTLICENSED and the detail
// licensed=bool:1 when neither works. The key is never written anywhere.
HRESULT createLicensed(IClassFactory* factory, const std::optional<std::wstring>& key,
                       Ref<IUnknown>& object, Problem& problem);

} // namespace dock
