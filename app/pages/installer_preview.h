// InstallerPreview: the Installer page's live preview of an installer's
// background window. A modeless top-level dialog (template 129) that the page
// fills with the look it would give the installer: frame style, solid or
// gradient fill and the product texts. It paints with the installer program's
// own painting, so what the user previews is what the installer shows.
//
// Its Close button, Esc and the system Close only hide it; the page destroys
// it. It can be dragged by any point of its background.
#pragma once
#include <windows.h>

#include <string>

#include "common/background_look.h"
#include "win/window.h"

namespace plenvok::app {

// Where a window of the size of `window` goes beside `other` on a monitor's
// work area: right of it, left, below or above (aligned with its top or left
// edge), moved inside the work area, whichever covers least of `other`, the
// first of these on a tie.
RECT placeBeside(const RECT& window, const RECT& other, const RECT& workArea);

class InstallerPreview final : public Window {
 public:
  // `ownerPage` may be null.
  InstallerPreview(HWND ownerPage, bool production);

  // Creates the window hidden, with the desktop as its parent.
  bool create();

  // Moves the window beside `other` (the sheet), on its monitor.
  void placeBeside(HWND other);

  // Gives the window the current frame style (when it changed since the last
  // time), shows it and repaints it whole. `toFront` also raises it above
  // other windows, without taking the keyboard from the page.
  void applyFrameStyle(bool toFront = false);

  // Keyboard handling (Esc, Enter) for messages aimed at the window.
  bool isDialogMessage(MSG& message);

  // What the page sets; the frame is one of 1 to 4 whenever the window shows.
  bool production = false;
  plenvok::BackgroundLook look;
  std::u16string companyName;  // kept, never drawn
  int lastAppliedFrame = -1;   // none yet

 protected:
  LRESULT handleMessage(UINT message, WPARAM wParam, LPARAM lParam) override;

 private:
  void centreCloseButton(int width, int height);

  HWND ownerPage_;
};

}  // namespace plenvok::app
