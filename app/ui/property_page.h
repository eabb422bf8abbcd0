// A page of a property sheet, built from a dialog template.
//
// The page object travels in PROPSHEETPAGE.lParam; WM_INITDIALOG stores it in
// the dialog's DWLP_USER slot and a static dialog procedure forwards every
// message to it. Derived pages override the handlers they need, the way a
// message map lists them:
//   onInitDialog   WM_INITDIALOG
//   onSetActive    PSN_SETACTIVE (return false to refuse the page)
//   onKillActive   PSN_KILLACTIVE (return false to keep the page)
//   onCommand      WM_COMMAND from a control or menu
//   onNotify       other WM_NOTIFY
//   onMessage      anything else
// The base also opens the targets of SysLink controls and of picture buttons,
// and passes WM_COMMAND notifications back to controls that asked for them.
#pragma once
#include <windows.h>
#include <commctrl.h>

#include <memory>
#include <string>
#include <vector>

#include "ui/picture_button.h"

namespace plenvok::ui {

// A control object that wants its own WM_COMMAND notifications back from the
// dialog (the way a subclassed control handles reflected messages).
class CommandReflector {
 public:
  virtual ~CommandReflector() = default;
  virtual HWND reflectorWindow() const = 0;
  // Returns true when the notification was handled.
  virtual bool onReflectedCommand(UINT notificationCode) = 0;
};

class PropertyPage {
 public:
  explicit PropertyPage(int templateId);
  virtual ~PropertyPage();
  PropertyPage(const PropertyPage&) = delete;
  PropertyPage& operator=(const PropertyPage&) = delete;

  // The page description handed to the sheet.
  PROPSHEETPAGEW pageDescription();

  HWND hwnd() const { return hwnd_; }
  HWND item(int id) const { return GetDlgItem(hwnd_, id); }
  int templateId() const { return templateId_; }

  // Called by the sheet's message loop for every message while this page is
  // the active one; returning true means the message was handled here.
  virtual bool preTranslateMessage(MSG& message);

  // Enter inside the page (the sheet's loop asks after preTranslateMessage):
  // a focused push button is pressed, else the page's default button, when
  // it works; a page without a default button leaves the key to the sheet
  // (false), and so do a multi-line edit and an open drop-down list.
  bool handleEnterKey(MSG& message);

  // Pages that run jobs: whether one runs now; the question that may cancel
  // it (true when the user asked to cancel); and cancelling without asking.
  virtual bool busy() const { return false; }
  virtual bool askToCancelJob() { return false; }
  virtual void cancelJob() {}

  // Posted to the page's parent (the sheet) when one of the page's jobs has
  // ended and the page is idle again.
  static UINT jobEndedMessage();

  static PropertyPage* fromWindow(HWND page);

 protected:
  virtual BOOL onInitDialog() { return TRUE; }
  virtual bool onSetActive() { return true; }
  virtual bool onKillActive() { return true; }
  virtual bool onCommand(int /*id*/, UINT /*code*/, HWND /*control*/) { return false; }
  virtual bool onNotify(NMHDR& /*header*/, LRESULT& /*result*/) { return false; }
  virtual bool onMessage(UINT /*message*/, WPARAM, LPARAM, INT_PTR& /*result*/) { return false; }

  void addReflector(CommandReflector& reflector);
  // Tells the sheet that a job of the page has ended (jobEndedMessage).
  void tellSheetJobEnded() const;
  void addPictureButton(int controlId, int bitmapId, std::wstring target);
  // Gives a SysLink control of the page one link showing `text` that opens
  // `target`. The target stays here rather than in an href attribute, which
  // not every SysLink implementation parses with every dialog font.
  void addLink(int controlId, std::wstring target, std::wstring text);

 public:
  // The target a link control of the page opens; empty for unknown ids.
  std::wstring linkTarget(int controlId) const;

 private:
  struct Link {
    int controlId;
    std::wstring target;
    std::wstring text;
  };
  void attachLinks();

 private:
  static INT_PTR CALLBACK dialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
  INT_PTR dispatch(UINT message, WPARAM wParam, LPARAM lParam);
  bool handleNotify(NMHDR& header, LRESULT& result);

  int templateId_;
  HWND hwnd_ = nullptr;
  std::vector<CommandReflector*> reflectors_;
  std::vector<std::unique_ptr<PictureButton>> pictureButtons_;
  std::vector<Link> links_;
};

}  // namespace plenvok::ui
