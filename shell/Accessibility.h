#pragma once

namespace velkar {

class frmDataInn;

// Gives every control of the window the name a screen reader says for it; a label that shows a
// value is read by its current text.
void setAccessibleNames(frmDataInn& window);

} // namespace velkar
