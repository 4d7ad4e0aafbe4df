#pragma once

#include <QString>

namespace velkar {

// The program's modal dialogs. Message boxes and questions carry the application's title
// "Velkar"; the input box carries the title it is given. Buttons speak Norwegian. The
// implementation with Qt's message boxes is shell/QtDialogs.h.
class Dialogs {
public:
    enum class Icon { None, Error };

    virtual ~Dialogs() = default;
    virtual void message(const QString& text, Icon icon = Icon::None) = 0;
    // Yes/No with the question icon; true for "Ja".
    virtual bool askYesNo(const QString& text) = 0;
    // Text-input box; "Avbryt" gives the empty text, as an emptied field does.
    virtual QString inputBox(const QString& prompt, const QString& title,
                             const QString& defaultText) = 0;
};

inline const QString kApplicationTitle = QStringLiteral("Velkar");

} // namespace velkar
