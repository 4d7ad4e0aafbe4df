/*
 * Paints the group box in two steps: first the rounded line, clipped so that it stops at the
 * caption's rectangle, then the caption's text in the gap.
 */
#include "shell/CaptionedFrame.h"

#include "shell/Twips.h"

#include <QPainter>
#include <QStyle>

namespace velkar {

void CaptionedFrame::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const QRect caption(kCaptionLeft, 0,
                        fontMetrics().horizontalAdvance(title()) + 2 * kCaptionPadding,
                        fontMetrics().height());
    drawLine(painter, QRegion(rect()) - caption);
    style()->drawItemText(&painter, caption.adjusted(kCaptionPadding, 0, -kCaptionPadding, 0),
                          Qt::AlignLeft | Qt::AlignVCenter | Qt::TextShowMnemonic, palette(),
                          isEnabled(), title(), QPalette::WindowText);
}

void CaptionedFrame::drawLine(QPainter& painter, const QRegion& around) const {
    // The clip would also cut away the caption drawn next, so it must be undone before returning.
    painter.save();
    painter.setClipRegion(around);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(palette().color(QPalette::Mid));
    const int top = Twips::toPixels(kLineTopTwips);
    // Half a pixel inward, the one-pixel stroke lies wholly inside the widget.
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, top + 0.5, -0.5, -0.5), kCornerRadius,
                            kCornerRadius);
    painter.restore();
}

} // namespace velkar
