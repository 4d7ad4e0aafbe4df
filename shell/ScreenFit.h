#pragma once

#include <QSize>

class QWidget;

namespace velkar {

class frmDataInn;

// Gives the window a client area of `size` that scrolls within it on a screen too small for it;
// gives the client area.
QWidget* scrollingClientArea(frmDataInn& window, QSize size);

// Fits the window to the available area of its screen now, and again whenever it is shown or
// moves to another screen.
void keepFittedToScreen(frmDataInn& window);

} // namespace velkar
