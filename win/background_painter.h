// Painting and framing an installer's background window (Windows only).
#pragma once
#include <windows.h>

#include "common/background_look.h"

namespace plenvok {

// Fills `client` (left and top 0) as the look says and draws its texts: the
// product name in a 58-pixel semi-bold face with a drop shadow at the top
// left, the copyright at the bottom left and the web link right of it.
void paintBackground(HDC dc, const RECT& client, const BackgroundLook& look);

// Window style and extended style of frames 1 to 4; false for any other frame.
bool frameStyles(uint32_t frame, DWORD& style, DWORD& exStyle);

}  // namespace plenvok
