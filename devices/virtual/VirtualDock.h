#pragma once

#include "common/Clock.h"
#include "common/Scheduler.h"
#include "devices/virtual/PenStore.h"
#include "devices/virtual/VirtualPen.h"
#include "devices/virtual/VirtualPenLink.h"
#include "devices/virtual/VirtualPenLoader.h"

namespace velkar {

// The virtual pen in its dock with the two controls that reach it. The program builds one with
// the Qt scheduler and the real clock; tests build one on a virtual timeline:
//
//     VirtualDock dock(scheduler, clock);              // state folder and speed-up as configured
//     VirtualDock dock(timeline, timeline, folder, 1); // a test's own pen, real pacing
//
// and hand `dock.link` and `dock.loader` on as the PenLink and PenLoader.
struct VirtualDock {
    VirtualDock(Scheduler& scheduler, const Clock& clock,
                const QString& stateFolder = PenStore::defaultFolder(),
                double speedUp = VirtualPen::speedUpFromEnvironment())
        : pen(clock, stateFolder, speedUp), link(pen, scheduler), loader(pen, scheduler) {}

    VirtualPen pen;
    VirtualPenLink link;
    VirtualPenLoader loader;
};

} // namespace velkar
