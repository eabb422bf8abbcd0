// An owner-drawn push button that shows a bitmap resource and opens a web
// address when clicked.
#pragma once
#include <windows.h>

#include <string>

namespace plenvok::ui {

class PictureButton {
 public:
  PictureButton(int controlId, int bitmapId, std::wstring target);
  ~PictureButton();
  PictureButton(const PictureButton&) = delete;
  PictureButton& operator=(const PictureButton&) = delete;

  int controlId() const { return controlId_; }
  const std::wstring& target() const { return target_; }

  // Loads the bitmap; called when the dialog is initialised.
  void attach(HWND dialog);
  void draw(const DRAWITEMSTRUCT& item) const;

  // Picture buttons show their focus only once the keyboard has been used in
  // their top-level window (a click alone shows none); the window's message
  // loop calls this at the first navigation key.
  static void keyboardUsed(HWND topLevel);

 private:
  int controlId_;
  int bitmapId_;
  std::wstring target_;
  HBITMAP bitmap_ = nullptr;
  SIZE size_{};
};

}  // namespace plenvok::ui
