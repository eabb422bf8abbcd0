// A push button that shows a colour as a swatch and, when clicked, opens a
// palette below itself: an "Automatic" choice, colour cells in a number of
// columns, and an "Other..." choice that opens the system's colour dialog.
// After every choice the button posts kColorChangedMessage to its parent.
//
// The button is an owner-drawn push button of a dialog (BS_OWNERDRAW), taken
// over with attach(); the dialog hands its clicks back through
// CommandReflector and its WM_DRAWITEM to draw().
#pragma once
#include <windows.h>

#include <functional>
#include <string>
#include <vector>

#include "ui/property_page.h"
#include "win/window.h"

namespace plenvok::ui {

class ColorButton : public CommandReflector {
 public:
  // color() after the user chose "Automatic".
  static constexpr COLORREF kAutomatic = 0xFFFFFFFF;
  // Posted to the parent (no parameters) after every choice.
  static constexpr UINT kColorChangedMessage = WM_USER + 1010;

  // Palette items besides the colour cells (0 .. colours - 1).
  enum : int { kItemAutomatic = -1, kItemNone = -2 };

  ColorButton();
  ~ColorButton() override;
  ColorButton(const ColorButton&) = delete;
  ColorButton& operator=(const ColorButton&) = delete;

  void attach(HWND button);
  HWND hwnd() const { return button_; }

  void enableAutomaticButton(std::wstring label, COLORREF automaticColor);
  void enableOtherButton(std::wstring label);
  void setColumnsNumber(int columns);
  // Sets the colour without telling the parent.
  void setColor(COLORREF color);

  // The chosen colour, or kAutomatic.
  COLORREF color() const { return color_; }
  COLORREF automaticColor() const { return automaticColor_; }
  // The colour the swatch shows: the automatic colour stands for kAutomatic.
  COLORREF shownColor() const { return color_ == kAutomatic ? automaticColor_ : color_; }

  // Opens the palette and runs it until the user chooses or dismisses it.
  void openPalette();
  // The open palette's window, else null.
  HWND paletteWindow() const { return palette_.hwnd(); }
  int columns() const { return columns_; }
  int colorCount() const { return static_cast<int>(colors_.size()); }
  int otherItem() const { return colorCount(); }
  // Where an item lies in the palette's client area (for tests).
  RECT itemRect(int item) const;

  // The colour dialog behind "Other..."; tests replace it. Returns whether
  // the user chose a colour (in `color`, which holds the current one).
  std::function<bool(HWND owner, COLORREF& color)> chooseOtherColor;

  // Draws the button for its parent's WM_DRAWITEM.
  void draw(const DRAWITEMSTRUCT& item) const;

  HWND reflectorWindow() const override { return button_; }
  bool onReflectedCommand(UINT notificationCode) override;

 protected:
  // Takes a choice: stores it, redraws and tells the parent.
  virtual void updateColor(COLORREF color);

 private:
  // The palette's popup window; its messages go to the button.
  class Palette final : public Window {
   public:
    explicit Palette(ColorButton& button) : button_(button) {}
    bool create(int x, int y, int width, int height, HWND owner);

   protected:
    LRESULT handleMessage(UINT message, WPARAM wParam, LPARAM lParam) override;

   private:
    ColorButton& button_;
  };

  LRESULT paletteMessage(UINT message, WPARAM wParam, LPARAM lParam);
  void paintPalette(HDC dc) const;
  bool hasAutomatic() const { return !automaticLabel_.empty(); }
  bool hasOther() const { return !otherLabel_.empty(); }
  int itemAt(POINT client) const;
  SIZE paletteSize() const;
  void moveHot(int key);
  void setHot(int item);
  void finishPalette(int chosen);

  HWND button_ = nullptr;
  Palette palette_{*this};
  COLORREF color_ = 0;
  COLORREF automaticColor_ = 0;
  std::wstring automaticLabel_;
  std::wstring otherLabel_;
  int columns_ = 8;
  std::vector<COLORREF> colors_;
  int hot_ = kItemNone;
  bool paletteDone_ = false;
  int chosen_ = kItemNone;
};

}  // namespace plenvok::ui
