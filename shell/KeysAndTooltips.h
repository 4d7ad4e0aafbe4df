#pragma once

class QLabel;

namespace velkar {

class frmDataInn;

// Return and Enter press the focused button; Return, Enter and F2 on the port box Label7 open the
// port dialog, as its double click does.
void installWindowKeys(frmDataInn& window);

// The data folder box shows the whole path as its tooltip, always up to date.
void showFolderAsTooltip(QLabel* box);

} // namespace velkar
