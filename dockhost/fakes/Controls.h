#pragma once
// The two test controls, under the ProgIDs the program uses for the pen link and the pen loader.

#include "FakeControl.h"

namespace fake {

extern const FakeClass kNetoCtl;
extern const FakeClass kLoadDll;

FakeControl* createNetoCtl();
FakeControl* createLoadDll();

} // namespace fake
