#pragma once
// The icon of the menu-bar extra (the tray icon here).

#include <QIcon>

namespace MenuBarIcon {
// The brand mark, 16 across (with larger renderings for trays that draw bigger), in the desktop's text colour
// since trays here do not tint it; marked as a mask where the platform tints such icons. Made once.
const QIcon& image();
} // namespace MenuBarIcon
