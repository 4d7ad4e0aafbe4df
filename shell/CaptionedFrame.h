#pragma once

#include <QGroupBox>

namespace velkar {

// A frame whose caption sits on its top line, the controls of the map lying below it as the layout
// expects; the platform style would put the caption above the line and run the line through
// the first row of controls. It paints itself rather than through a style sheet: a style sheet
// sends every control beneath it through the much slower style-sheet style.
class CaptionedFrame final : public QGroupBox {
public:
    using QGroupBox::QGroupBox;

protected:
    void paintEvent(QPaintEvent*) override;

private:
    // The line runs round the frame, its top a fixed distance below the frame's top edge whatever
    // the caption's size, and leaves out the caption.
    void drawLine(QPainter& painter, const QRegion& around) const;

    static constexpr int kLineTopTwips = 120;
    static constexpr int kCaptionLeft = 6;
    static constexpr int kCaptionPadding = 4;
    static constexpr double kCornerRadius = 2;
};

} // namespace velkar
