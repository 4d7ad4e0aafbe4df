#pragma once

#include "common/Dialogs.h"

#include <QPointer>
#include <QWidget>

namespace velkar {

// The program's dialogs as Qt message boxes and input dialogs.
class QtDialogs final : public Dialogs {
public:
    // The window that the dialogs are modal to; may be set once it exists.
    void setParentWindow(QWidget* parent) { parent_ = parent; }

    void message(const QString& text, Icon icon = Icon::None) override;
    bool askYesNo(const QString& text) override;
    QString inputBox(const QString& prompt, const QString& title,
                     const QString& defaultText) override;

private:
    QPointer<QWidget> parent_;
};

} // namespace velkar
