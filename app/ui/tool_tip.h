// ToolTip: the pages' tooltip control. Each registered control shows
// the string-table text that has the control's id; a control without such a
// text gets no tooltip. The control carries the application icon (32 x 32)
// and draws separators as a thin amber gradient.
#pragma once
#include <windows.h>

#include <string>

namespace plenvok::ui {

// Appearance of a page's tooltips; colours of -1 keep the system's colours.
inline constexpr COLORREF kDefaultToolTipColor = static_cast<COLORREF>(-1);

struct ToolTipParams {
  bool balloonTooltip = false;
  bool drawIcon = false;
  bool drawDescription = false;
  bool roundedCorners = false;
  bool boldLabel = true;
  bool drawSeparator = false;
  bool visualManagerTheme = false;
  int maxDescriptionWidth = 200;
  COLORREF fillColor = kDefaultToolTipColor;
  COLORREF gradientColor = kDefaultToolTipColor;
  int gradientAngle = -1;
  COLORREF textColor = kDefaultToolTipColor;
  COLORREF borderColor = kDefaultToolTipColor;
};

// The two looks the operation pages use: a themed balloon with bold label
// (Encode and Installer pages), and a plain tip with the application icon and
// a description line (Decode page).
inline ToolTipParams balloonToolTipParams() {
  ToolTipParams params;
  params.balloonTooltip = true;
  params.roundedCorners = true;
  params.drawSeparator = true;
  params.visualManagerTheme = true;
  return params;
}
inline ToolTipParams iconToolTipParams() {
  ToolTipParams params;
  params.drawIcon = true;
  params.drawDescription = true;
  params.drawSeparator = true;
  return params;
}

class ToolTip {
 public:
  static constexpr COLORREF kSeparatorTop = RGB(255, 201, 109);
  static constexpr COLORREF kSeparatorBottom = RGB(255, 247, 225);

  ToolTip();  // loads the application icon
  ~ToolTip();
  ToolTip(const ToolTip&) = delete;
  ToolTip& operator=(const ToolTip&) = delete;

  // Creates the tooltip window for a page; returns false (the base's -1) on failure.
  bool create(HWND page);
  void setParams(const ToolTipParams& params);
  const ToolTipParams& params() const { return params_; }
  void setFixedWidth(int plainWidth, int withImageWidth);
  // Registers a dialog control with the string-table text of its id; false
  // when the page has no such control or there is no text for it.
  bool addTool(HWND page, int controlId);
  void activate(bool active);
  void relayEvent(MSG& message);
  void setDescription(const std::wstring& description);
  const std::wstring& description() const { return description_; }

  HWND hwnd() const { return hwnd_; }
  int toolCount() const;
  std::wstring toolText(HWND page, int controlId) const;

  // Whether the control draws its tips itself (icon or description wanted,
  // and not a balloon, whose shape the system draws).
  bool drawsItself() const;
  // Size of a tip showing `label`, and its drawing into `area`.
  SIZE tipSize(HDC dc, const std::wstring& label) const;
  void paintTip(HDC dc, const RECT& area, const std::wstring& label) const;

  // Drawing of the icon area and of the separator line.
  SIZE iconSize() const { return {32, 32}; }
  bool drawIcon(HDC dc, const RECT& iconArea) const;
  void drawSeparator(HDC dc, int x1, int x2, int y) const;

 private:
  void applyParams();
  std::wstring currentToolText() const;
  static LRESULT CALLBACK subclassProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR id,
                                       DWORD_PTR self);
  struct Layout {
    RECT icon, label, separator, description;
    SIZE size;
  };
  Layout layout(HDC dc, const std::wstring& label) const;
  HFONT labelFont() const;

  HICON icon_ = nullptr;
  HWND hwnd_ = nullptr;
  ToolTipParams params_;
  int plainWidth_ = 300;
  int withImageWidth_ = 350;
  std::wstring description_;
  HFONT boldFont_ = nullptr;
};

}  // namespace plenvok::ui
