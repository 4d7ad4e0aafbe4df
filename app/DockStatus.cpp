#include "app/DockStatus.h"

#include <optional>

namespace velkar {
namespace {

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

} // namespace velkar
