#include "shell/Accessibility.h"

#include "shell/frmDataInn.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QAccessibleWidget>

namespace velkar {
namespace {

// A label that shows a value the program writes (a status, a result, the port, the data folder,
// the maintenance notes). A screen reader reads what it shows, as a sighted user does: its name
// is its current text, and its role, kept as its accessible description, is its name while it
// is empty. The text is looked up whenever it is asked for, so the name follows every write of
// the label wherever it is made; QLabel itself tells a screen reader that the name changed.
constexpr const char* kReadsTextProperty = "velkarReadsText";

class ValueLabelAccessible final : public QAccessibleWidget {
public:
    explicit ValueLabelAccessible(QLabel* label)
        : QAccessibleWidget(label, QAccessible::StaticText) {}

    QString text(QAccessible::Text which) const override {
        if (which != QAccessible::Name)
            return QAccessibleWidget::text(which);
        const QString shown = static_cast<const QLabel*>(widget())->text().simplified();
        return shown.isEmpty() ? widget()->accessibleDescription() : shown;
    }
};

QAccessibleInterface* valueLabelAccessible(const QString&, QObject* object) {
    auto* label = qobject_cast<QLabel*>(object);
    if (label && label->property(kReadsTextProperty).toBool())
        return new ValueLabelAccessible(label);
    return nullptr;
}

void readValueLabel(QLabel* label, const QString& role) {
    static const bool installed = [] {
        QAccessible::installFactory(valueLabelAccessible);
        return true;
    }();
    Q_UNUSED(installed);
    label->setProperty(kReadsTextProperty, true);
    label->setAccessibleDescription(role);
}

} // namespace

// What a screen reader calls each control: its caption; a label that shows a value, the value
// (see ValueLabelAccessible); a control without either, its role (the lists, the bars, the
// picture).
void setAccessibleNames(frmDataInn& w) {
    const auto name = [](QWidget* control, const QString& text) {
        control->setAccessibleName(text);
    };
    name(w.SSTab1, QStringLiteral("Sider"));
    name(w.SSTab1->tabBar(), QStringLiteral("Sider"));
    name(w.SSTab1->page(0), QStringLiteral("Hent Data"));
    name(w.SSTab1->page(1), QStringLiteral("Vedlikehold OPL9725"));

    readValueLabel(w.Label9, QStringLiteral("Status for henting"));
    readValueLabel(w.Label5[3], QStringLiteral("Pennens ID-nummer"));
    readValueLabel(w.Label5[5], QStringLiteral("Batterispenning"));
    readValueLabel(w.Label5[6], QStringLiteral("Antall koder"));
    readValueLabel(w.Label12, QStringLiteral("Datamappe"));
    readValueLabel(w.Label7, QStringLiteral("Portnummer, endres med Enter eller F2"));
    readValueLabel(w.Label3, QStringLiteral("Status fra pennen"));
    // The maintenance notes are written at start-up: a screen reader reads them as they stand.
    readValueLabel(w.Label13[0], QStringLiteral("Merknad om overføring av OS"));
    readValueLabel(w.Label4, QStringLiteral("Merknad om overføring av program"));

    name(w.List1, QStringLiteral("Mottatte poster"));
    name(w.Bar1, QStringLiteral("Fremdrift for henting"));
    name(w.Command17, QStringLiteral("Velg datamappe"));
    name(w.Image3, QStringLiteral("Bilde av pennen"));
    name(w.Bar, QStringLiteral("Fremdrift for overføring"));
    name(w.Drive1, QStringLiteral("Stasjon"));
    name(w.Dir1, QStringLiteral("Mappe"));

    // Every other control is called by its caption.
    for (QWidget* control : w.findChildren<QWidget*>()) {
        if (!control->accessibleName().isEmpty() || control->property(kReadsTextProperty).toBool())
            continue;
        if (auto* button = qobject_cast<QAbstractButton*>(control))
            name(control, button->text().simplified());
        else if (auto* caption = qobject_cast<QLabel*>(control))
            name(control, caption->text().simplified());
        else if (auto* frame = qobject_cast<QGroupBox*>(control))
            name(control, frame->title().simplified());
    }
}

} // namespace velkar
