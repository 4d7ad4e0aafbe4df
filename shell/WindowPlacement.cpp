#include "shell/WindowPlacement.h"

#include "common/Dialogs.h"
#include "common/NumberText.h"
#include "shell/Twips.h"

#include <QGuiApplication>
#include <QLocale>
#include <QScreen>
#include <QWidget>

#include <limits>
#include <optional>

namespace velkar {
namespace {

QSize screenTwips() {
    const QScreen* screen = QGuiApplication::primaryScreen();
    const QSize pixels = screen ? screen->geometry().size() : QSize();
    return QSize(Twips::fromPixels(pixels.width()), Twips::fromPixels(pixels.height()));
}

// The edge to use for a stored text: the stored value when it lies on the screen, 0 when it
// lies off it, nothing (keep the layout's edge) when the text is no usable number.
std::optional<int> restoredEdge(const QString& stored, int screenExtent) {
    bool ok = false;
    const double value = QLocale().toDouble(stored.trimmed(), &ok);
    if (!ok || std::abs(value) > std::numeric_limits<int>::max() / 2)
        return std::nullopt;
    if (value < 0 || value > screenExtent)
        return 0;
    return static_cast<int>(std::lround(value));
}

} // namespace

void PlasserVindu(QWidget& window, SettingsStore& settings) {
    const QString section = window.objectName();
    const QSize screen = screenTwips();
    const auto stored = [&](const QString& key, int screenExtent) {
        return restoredEdge(
            settings.LeseInnstilling(kApplicationTitle, section, key, QStringLiteral("0")),
            screenExtent);
    };
    QPoint place = window.frameGeometry().topLeft();
    if (const auto left = stored(QStringLiteral("Left"), screen.width()))
        place.setX(Twips::toPixels(*left));
    if (const auto top = stored(QStringLiteral("Top"), screen.height()))
        place.setY(Twips::toPixels(*top));
    window.move(place);
}

void LagreVindu(QWidget& window, SettingsStore& settings) {
    const QString section = window.objectName();
    const QPoint place = window.frameGeometry().topLeft();
    settings.LagreInnstilling(kApplicationTitle, section, QStringLiteral("Left"),
                              numberText(Twips::fromPixels(place.x())));
    settings.LagreInnstilling(kApplicationTitle, section, QStringLiteral("Top"),
                              numberText(Twips::fromPixels(place.y())));
}

} // namespace velkar
