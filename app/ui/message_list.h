// Message lists (list boxes of log lines) that can be scrolled sideways to
// the end of their longest line.
#pragma once
#include <windows.h>

namespace plenvok::ui {

// Keeps the list box's horizontal extent as wide as its widest line, so that
// its horizontal scroll bar reaches the end of every line. Works for lines
// added by anyone, from any thread: the list box measures them itself.
void keepHorizontalExtent(HWND listBox);

// The width in pixels of the list box's widest line, as measured so far.
int horizontalExtent(HWND listBox);

}  // namespace plenvok::ui
