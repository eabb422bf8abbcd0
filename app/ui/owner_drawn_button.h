// Drawing of the program's owner-drawn push buttons (BS_OWNERDRAW), for
// their parent's WM_DRAWITEM: the system's push-button face (themed where
// themes are on), the focus rectangle, and a button that shows an icon.
#pragma once
#include <windows.h>

namespace plenvok::ui {

// The face of a push button in the item's state (normal, pushed, disabled).
void drawButtonFace(const DRAWITEMSTRUCT& item);
// The focus rectangle, when the button has the focus and cues are shown.
void drawButtonFocus(const DRAWITEMSTRUCT& item);

// A push button showing `icon` (`iconSize` pixels square) in its middle. A
// disabled button shows the icon greyed and faded, as Windows shows a
// disabled picture, not as a square of the face colour.
void drawIconButton(const DRAWITEMSTRUCT& item, HICON icon, int iconSize);

// Draws `icon` at (x, y) greyed and faded, keeping its transparent parts.
void drawDisabledIcon(HDC dc, int x, int y, HICON icon, int iconSize);

}  // namespace plenvok::ui
