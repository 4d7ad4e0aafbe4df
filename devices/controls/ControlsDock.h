#pragma once

#include "common/Dialogs.h"
#include "devices/controls/ControlsPenLink.h"
#include "devices/controls/ControlsPenLoader.h"
#include "devices/controls/ControlsPortSetup.h"
#include "devices/controls/DockHost.h"

namespace velkar {

// The pen maker's two controls in the dock host, as the program's PenLink and PenLoader:
//
//     ControlsDock dock(dialogs); // velkar-dock.exe as the environment says
//     // a fault is told once per long operation
//     dock.host.setOperationFlag(&services.longOperationRunning);
//
// and hand `dock.link` and `dock.loader` on. The host starts at the first call, in the program's
// current working folder, and ends with the dock.
struct ControlsDock {
    explicit ControlsDock(Dialogs& dialogs,
                          dock::DockOptions options = dock::DockOptions::fromEnvironment())
        : host(dialogs, std::move(options)), link(host), loader(host), ports(host) {}

    dock::DockHost host;
    ControlsPenLink link;
    ControlsPenLoader loader;
    ControlsPortSetup ports;
};

// Whether the program drives the virtual pen rather than the maker's controls. The controls are
// the default: made-up records must never be taken for real, so the virtual pen only when asked
// for: the option --virtual-pen, else VELKAR_DOCK when it is set, else the settings entry
// [Dokk] Type; "virtual" chooses it.
bool virtualPenChosen(bool optionGiven, const QString& environmentValue,
                      const QString& settingValue);

} // namespace velkar
