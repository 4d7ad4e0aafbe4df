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

// Whether the class of `clsid` is licensed ("licensed=bool:1" when its factory offers
// IClassFactory2) and then whether its licence is installed on this PC
// ("machinelicence=bool:1" when the factory gives its run-time key); empty when the class
// cannot be loaded. No object is created, and the key is never written anywhere.
std::string describeLicence(const CLSID& clsid);

} // namespace dock
