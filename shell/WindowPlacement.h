#pragma once

#include "core/SettingsStore.h"

class QWidget;

namespace velkar {

// Moves the window to where it stood when it was closed, edge by edge, as long as the stored
// edge lies on the screen; the window's name is the section in the settings store.
void PlasserVindu(QWidget& window, SettingsStore& settings);

// Stores the window's present Left and Top, in twips, under its name.
void LagreVindu(QWidget& window, SettingsStore& settings);

} // namespace velkar
