#include "app/DockStatus.h"

#include <optional>

namespace velkar {
namespace {

// "45 s", "2 min 5 s": how long a call has run.
QString runningFor(int seconds) {
    if (seconds < 60)
        return QStringLiteral("%1 s").arg(seconds);
    return QStringLiteral("%1 min %2 s").arg(seconds / 60).arg(seconds % 60);
}

// A call that runs long: the user sees that the dock still works (a receive of a full pen at
// 19,200 baud may take minutes).
QString callRunningText(const dock::DockActivity& activity) {
    const QString time = runningFor(activity.seconds);
    return activity.member == QStringLiteral("ReceiveFiles")
               ? QStringLiteral("Mottar fortsatt data fra pennen (%1) ...").arg(time)
               : QStringLiteral("Venter fortsatt på pennens styringsprogram (%1, %2) ...")
                     .arg(activity.member, time);
}

// A window the control opened (its own message box, say) waits for the user.
QString controlWindowText(const dock::DockActivity& activity) {
    const QString title = activity.title.isEmpty() ? QStringLiteral("uten tittel") : activity.title;
    return QStringLiteral("Pennens styringsprogram viser et eget vindu («%1»). Svar på det for å "
                          "gå videre.")
        .arg(title);
}

// Where the dock status is shown, and what it replaced there.
class DockStatus final : public QObject {
public:
    explicit DockStatus(frmDataInn& window) : QObject(&window), window_(window) {}

    void show(const QString& text) {
        if (text.isEmpty()) {
            restore();
            return;
        }
        if (!shownIn_) {
            shownIn_ = window_.SSTab1->currentIndex() == 0 ? Where::FetchStatus : Where::Caption;
            saved_ =
                shownIn_ == Where::FetchStatus ? window_.Label9->text() : window_.windowTitle();
        }
        if (shownIn_ == Where::FetchStatus) {
            window_.Label9->setText(text);
            window_.Label9->repaint(); // the program is inside a call: no event loop paints
        } else {
            window_.setWindowTitle(saved_ + QStringLiteral(" – ") + text);
        }
    }

private:
    enum class Where { FetchStatus = 1, Caption };
    void restore() {
        if (shownIn_ == Where::FetchStatus) {
            window_.Label9->setText(saved_);
            window_.Label9->repaint();
        } else if (shownIn_ == Where::Caption) {
            window_.setWindowTitle(saved_);
        }
        shownIn_ = {};
    }

    frmDataInn& window_;
    std::optional<Where> shownIn_;
    QString saved_;
};

} // namespace

void showDockStatusIn(frmDataInn& window, dock::DockHost& host) {
    auto* status = new DockStatus(window);
    QObject::connect(&host, &dock::DockHost::statusChanged, status,
                     [status](const QString& text) { status->show(text); });
}

QString dockActivityText(const dock::DockActivity& activity) {
    switch (activity.kind) {
    case dock::DockActivity::Kind::StartingWine:
        return QStringLiteral("Starter Wine ...");
    case dock::DockActivity::Kind::CallRunning:
        return callRunningText(activity);
    case dock::DockActivity::Kind::ControlWindow:
        return controlWindowText(activity);
    case dock::DockActivity::Kind::None:
        break;
    }
    return QString();
}

} // namespace velkar
