#include "shell/QtDialogs.h"

#include "common/SystemReason.h"

#include <QInputDialog>
#include <QMessageBox>
#include <QPushButton>

namespace velkar {
namespace {

// Some styles put pictures on dialog buttons; the program's buttons carry their text only.
QAbstractButton* withoutIcon(QAbstractButton* button) {
    button->setIcon(QIcon());
    return button;
}

} // namespace

void QtDialogs::message(const QString& text, Icon icon) {
    // The program's own texts are Norwegian; the system's reasons in them are put so too.
    QMessageBox box(icon == Icon::Error ? QMessageBox::Critical : QMessageBox::NoIcon,
                    kApplicationTitle, withNorwegianReasons(text), QMessageBox::Ok, parent_);
    withoutIcon(box.button(QMessageBox::Ok))->setText(QStringLiteral("OK"));
    box.exec();
}

bool QtDialogs::askYesNo(const QString& text) {
    QMessageBox box(QMessageBox::Question, kApplicationTitle, text,
                    QMessageBox::Yes | QMessageBox::No, parent_);
    withoutIcon(box.button(QMessageBox::Yes))->setText(QStringLiteral("Ja"));
    withoutIcon(box.button(QMessageBox::No))->setText(QStringLiteral("Nei"));
    // The question comes before a step that cannot be undone: Return must not take it.
    box.setDefaultButton(QMessageBox::No);
    return box.exec() == QMessageBox::Yes;
}

QString QtDialogs::inputBox(const QString& prompt, const QString& title,
                            const QString& defaultText) {
    QInputDialog box(parent_);
    box.setWindowTitle(title);
    box.setLabelText(prompt);
    box.setTextValue(defaultText);
    box.setOkButtonText(QStringLiteral("OK"));
    box.setCancelButtonText(QStringLiteral("Avbryt"));
    for (QAbstractButton* button : box.findChildren<QAbstractButton*>())
        withoutIcon(button);
    return box.exec() == QDialog::Accepted ? box.textValue() : QString();
}

} // namespace velkar
