#include "shell/Twips.h"

#include <QGuiApplication>
#include <QScreen>

#include <cmath>

namespace velkar {

double Twips::dotsPerInch() {
    const QScreen* screen = QGuiApplication::primaryScreen();
    const double dpi = screen ? screen->logicalDotsPerInchY() : 0;
    return dpi > 0 ? dpi : 96.0;
}

int Twips::toPixels(int twips) {
    return static_cast<int>(std::lround(twips * dotsPerInch() / kPerInch));
}

int Twips::fromPixels(int pixels) {
    return static_cast<int>(std::lround(pixels * kPerInch / dotsPerInch()));
}

QRect Twips::toPixels(int left, int top, int width, int height) {
    const int x = toPixels(left), y = toPixels(top);
    // Right and bottom edges are rounded on their own so neighbouring controls stay flush.
    return QRect(x, y, toPixels(left + width) - x, toPixels(top + height) - y);
}

QRect Twips::fromPixels(const QRect& pixels) {
    return QRect(fromPixels(pixels.x()), fromPixels(pixels.y()), fromPixels(pixels.width()),
                 fromPixels(pixels.height()));
}

} // namespace velkar
