#pragma once

#include <QRect>

class QWidget;

namespace velkar {

// Places and sizes of the window's map are in twips (1/1440 inch). One conversion, with the
// screen's logical resolution, turns them into pixels and back.
class Twips {
public:
    static constexpr double kPerInch = 1440.0;

    // The logical resolution of the primary screen (96 dpi when there is none).
    static double dotsPerInch();

    static int toPixels(int twips);
    static int fromPixels(int pixels);
    static QRect toPixels(int left, int top, int width, int height);
    static QRect fromPixels(const QRect& pixels);
};

} // namespace velkar
