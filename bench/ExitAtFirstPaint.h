#pragma once

#include <QEvent>
#include <QMetaObject>
#include <QObject>
#include <QWidget>

#include <cstdlib>

namespace velkar::bench {

// Ends the process right after `window` has been painted for the first time. The start-up
// benchmark measures a process from its start to this exit; both programs it compares end
// this same way, so neither pays for tearing down.
class ExitAtFirstPaint final : public QObject {
public:
    explicit ExitAtFirstPaint(QWidget& window) { window.installEventFilter(this); }

    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint && !painted_) {
            painted_ = true;
            // Queued: the paint that is about to happen completes first.
            QMetaObject::invokeMethod(
                watched, [] { std::_Exit(0); }, Qt::QueuedConnection);
        }
        return false;
    }

private:
    bool painted_ = false;
};

} // namespace velkar::bench
