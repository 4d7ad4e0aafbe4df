#include "app/PenDock.h"

#include "app/DockFaultText.h"
#include "app/DockStatus.h"
#include "app/PortTexts.h"

#include <QDir>

namespace velkar {
namespace {

bool virtualPenAskedFor(bool optionGiven, SettingsStore& settings) {
    return virtualPenChosen(optionGiven, qEnvironmentVariable("VELKAR_DOCK"),
                            settings.LeseInnstilling(kApplicationTitle, QStringLiteral("Dokk"),
                                                     QStringLiteral("Type"), QString()));
}

// The maker's controls with what the user has stored for them: a licence key per control,
// [Dokk] Lisens.<ProgID>.
std::unique_ptr<ControlsDock> makeControlsDock(Dialogs& dialogs, UserSettingsStore& settings) {
    dock::DockOptions options = dock::DockOptions::fromEnvironment();
    options.licenceKey = [&settings](const QString& progId) {
        return settings
            .LeseInnstilling(kApplicationTitle, QStringLiteral("Dokk"),
                             QStringLiteral("Lisens.") + progId, QString())
            .trimmed();
    };
    options.licenceKeyPlace = QDir::toNativeSeparators(settings.place(kApplicationTitle));
    options.faultText = dockFaultText;
    options.activityText = dockActivityText;
    options.portTexts = portTexts();
    return std::make_unique<ControlsDock>(dialogs, std::move(options));
}

} // namespace

PenDock::PenDock(bool virtualPenOption, Scheduler& scheduler, const Clock& clock, Dialogs& dialogs,
                 UserSettingsStore& settings)
    : virtualDock_(virtualPenAskedFor(virtualPenOption, settings)
                       ? std::make_unique<VirtualDock>(scheduler, clock)
                       : nullptr),
      controlsDock_(virtualDock_ ? nullptr : makeControlsDock(dialogs, settings)) {}

PenLink& PenDock::link() {
    if (virtualDock_)
        return virtualDock_->link;
    return controlsDock_->link;
}

PenLoader& PenDock::loader() {
    if (virtualDock_)
        return virtualDock_->loader;
    return controlsDock_->loader;
}

} // namespace velkar
