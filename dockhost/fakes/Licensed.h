#pragma once
// The class factory of a licensed control (VelkarFake.Licensed): it refuses a plain creation,
// gives its run-time key only where the licence is installed on the PC (the switch
// VELKAR_FAKE_MACHINE_LICENCE) and creates the control only with the right key.

#include "FakeControl.h"

namespace fake {

// The key that CreateInstanceLic accepts.
inline constexpr const wchar_t* kLicenceKey = L"Velkar test licence \u00E6\u00F8\u00E5 1234";

// A new factory (one reference) that makes its controls with `create`.
IClassFactory* createLicensedFactory(FakeControl* (*create)());

} // namespace fake
