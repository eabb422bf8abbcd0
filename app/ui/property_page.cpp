/*
 * Binds a PropertyPage object to its dialog window and routes the dialog's messages to overridable
 * handlers. pageDescription puts the object's address in PROPSHEETPAGE.lParam; dialogProc stores
 * it in DWLP_USER at WM_INITDIALOG, attaches picture buttons and links, and looks it up on each
 * later message until WM_NCDESTROY clears it. dispatch tries reflectors, then onCommand, then
 * picture-button clicks; WM_NOTIFY goes through handleNotify, WM_DRAWITEM to the matching picture
 * button, and the rest to onMessage. Buttons and links added before the window exists are attached
 * when it is created, later ones at once.
 */
#include "ui/property_page.h"

#include "ui/shell.h"

namespace plenvok::ui {

PropertyPage::PropertyPage(int templateId) : templateId_(templateId) {}

// Clears DWLP_USER so that messages arriving after the object is gone find no page and get FALSE
// from dialogProc.
PropertyPage::~PropertyPage() {
  if (hwnd_) SetWindowLongPtrW(hwnd_, DWLP_USER, 0);
}

// Only the object's address travels in lParam, so the page must outlive its dialog window.
PROPSHEETPAGEW PropertyPage::pageDescription() {
  PROPSHEETPAGEW page{};
  page.dwSize = sizeof page;
  page.dwFlags = PSP_DEFAULT;
  page.hInstance = GetModuleHandleW(nullptr);
  page.pszTemplate = MAKEINTRESOURCEW(templateId_);
  page.pfnDlgProc = dialogProc;
  page.lParam = reinterpret_cast<LPARAM>(this);
  return page;
}

PropertyPage* PropertyPage::fromWindow(HWND page) {
  return page ? reinterpret_cast<PropertyPage*>(GetWindowLongPtrW(page, DWLP_USER)) : nullptr;
}

bool PropertyPage::preTranslateMessage(MSG&) { return false; }

// Returns true whenever it takes Enter, even when no button is pressed, so the sheet's loop passes
// the key no further. Focus outside the page, or a control whose WM_GETDLGCODE asks for all keys
// or for this message, leaves the key to the sheet.
bool PropertyPage::handleEnterKey(MSG& message) {
  if (message.message != WM_KEYDOWN || message.wParam != VK_RETURN || !hwnd_) return false;
  HWND focus = GetFocus();
  if (!focus || !IsChild(hwnd_, focus)) return false;
  const LRESULT code = SendMessageW(focus, WM_GETDLGCODE, message.wParam, reinterpret_cast<LPARAM>(&message));
  if (code & (DLGC_WANTALLKEYS | DLGC_WANTMESSAGE)) return false;
  HWND button = nullptr;
  // A focused push button, default or not, is the one pressed; otherwise DM_GETDEFID names the
  // default button, and a page without one returns false.
  if (code & (DLGC_DEFPUSHBUTTON | DLGC_UNDEFPUSHBUTTON)) {
    button = focus;
  } else {
    const LRESULT defaultId = SendMessageW(hwnd_, DM_GETDEFID, 0, 0);
    if (HIWORD(defaultId) != DC_HASDEFID) return false;
    button = GetDlgItem(hwnd_, LOWORD(defaultId));
  }
  // A default button that does not work now takes the key and does nothing.
  if (button && IsWindowEnabled(button) && IsWindowVisible(button))
    SendMessageW(hwnd_, WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(button), BN_CLICKED), reinterpret_cast<LPARAM>(button));
  return true;
}

// Registered once per process by name, so every window using the same name gets the same message
// number.
UINT PropertyPage::jobEndedMessage() {
  static const UINT message = RegisterWindowMessageW(L"Plenvok.PageJobEnded");
  return message;
}

void PropertyPage::tellSheetJobEnded() const {
  // Posted rather than sent, so the sheet handles it after the page's current message returns;
  // nothing happens while the page has no window.
  if (HWND sheet = hwnd_ ? GetParent(hwnd_) : nullptr) PostMessageW(sheet, jobEndedMessage(), 0, 0);
}

// Only the address is kept, so the reflector must outlive the page's window.
void PropertyPage::addReflector(CommandReflector& reflector) { reflectors_.push_back(&reflector); }

// Attached at once when the dialog exists; otherwise dialogProc attaches it at WM_INITDIALOG.
void PropertyPage::addPictureButton(int controlId, int bitmapId, std::wstring target) {
  pictureButtons_.push_back(std::make_unique<PictureButton>(controlId, bitmapId, std::move(target)));
  if (hwnd_) pictureButtons_.back()->attach(hwnd_);
}

void PropertyPage::addLink(int controlId, std::wstring target, std::wstring text) {
  links_.push_back({controlId, std::move(target), std::move(text)});
  // attachLinks resets the text of every link, not only the new one.
  if (hwnd_) attachLinks();
}

void PropertyPage::attachLinks() {
  // Each link becomes one <a> element with no href; handleNotify finds its target by control id.
  for (const Link& link : links_) SetDlgItemTextW(hwnd_, link.controlId, (L"<a>" + link.text + L"</a>").c_str());
}

std::wstring PropertyPage::linkTarget(int controlId) const {
  for (const Link& link : links_)
    if (link.controlId == controlId) return link.target;
  return {};
}

// At WM_INITDIALOG lParam points to the sheet's PROPSHEETPAGE, whose lParam is the page address
// set by pageDescription; messages before WM_INITDIALOG find no page and return FALSE.
INT_PTR CALLBACK PropertyPage::dialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_INITDIALOG) {
    auto* page = reinterpret_cast<PropertyPage*>(reinterpret_cast<PROPSHEETPAGEW*>(lParam)->lParam);
    SetWindowLongPtrW(dialog, DWLP_USER, reinterpret_cast<LONG_PTR>(page));
    page->hwnd_ = dialog;
    for (auto& button : page->pictureButtons_) button->attach(dialog);
    page->attachLinks();
    return page->onInitDialog();
  }
  PropertyPage* page = fromWindow(dialog);
  if (!page) return FALSE;
  const INT_PTR result = page->dispatch(message, wParam, lParam);
  // Cleared after dispatch so the page still sees WM_NCDESTROY; afterwards hwnd_ is null and later
  // additions are not attached to a dead window.
  if (message == WM_NCDESTROY) {
    SetWindowLongPtrW(dialog, DWLP_USER, 0);
    page->hwnd_ = nullptr;
  }
  return result;
}

INT_PTR PropertyPage::dispatch(UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_COMMAND: {
      const int id = LOWORD(wParam);
      const UINT code = HIWORD(wParam);
      const HWND control = reinterpret_cast<HWND>(lParam);
      // Reflectors are matched by window handle, and the first one that handles the code ends
      // processing before onCommand sees it; menu and accelerator commands have no control handle
      // and skip this.
      if (control) {
        for (CommandReflector* reflector : reflectors_)
          if (reflector->reflectorWindow() == control && reflector->onReflectedCommand(code)) return TRUE;
      }
      if (onCommand(id, code, control)) return TRUE;
      // A picture button opens its target only when onCommand did not claim the click.
      if (code == BN_CLICKED) {
        for (auto& button : pictureButtons_)
          if (button->controlId() == id) {
            openWithShell(button->target());
            return TRUE;
          }
      }
      return FALSE;
    }
    case WM_NOTIFY: {
      LRESULT result = 0;
      // A dialog procedure returns a notification's result through DWLP_MSGRESULT; returning TRUE
      // tells the dialog manager to use it.
      if (!handleNotify(*reinterpret_cast<NMHDR*>(lParam), result)) return FALSE;
      SetWindowLongPtrW(hwnd_, DWLP_MSGRESULT, result);
      return TRUE;
    }
    // Only controls registered as picture buttons are painted here; other WM_DRAWITEM messages
    // fall through to onMessage.
    case WM_DRAWITEM: {
      const auto& drawItem = *reinterpret_cast<DRAWITEMSTRUCT*>(lParam);
      for (auto& button : pictureButtons_)
        if (button->controlId() == static_cast<int>(drawItem.CtlID)) {
          button->draw(drawItem);
          return TRUE;
        }
      break;
    }
    default:
      break;
  }
  INT_PTR result = FALSE;
  // Anything left unhandled returns FALSE, so the dialog manager applies its default processing.
  return onMessage(message, wParam, lParam, result) ? result : FALSE;
}

bool PropertyPage::handleNotify(NMHDR& header, LRESULT& result) {
  switch (header.code) {
    // PSN_SETACTIVE expects 0 to accept the page and -1 to refuse it; PSN_KILLACTIVE expects TRUE
    // to keep the page, so onKillActive returning false becomes TRUE.
    case PSN_SETACTIVE:
      result = onSetActive() ? 0 : -1;
      return true;
    case PSN_KILLACTIVE:
      result = onKillActive() ? FALSE : TRUE;
      return true;
    default:
      break;
  }
  if (onNotify(header, result)) return true;
  // Reached only when onNotify declines. A SysLink click or Enter opens the target stored by
  // addLink, else the href of the clicked item, and counts as handled even when neither exists.
  if (header.code == NM_CLICK || header.code == NM_RETURN) {
    wchar_t className[16] = {};
    GetClassNameW(header.hwndFrom, className, 16);
    if (lstrcmpiW(className, WC_LINK) == 0) {
      std::wstring target = linkTarget(static_cast<int>(header.idFrom));
      if (target.empty()) target = reinterpret_cast<NMLINK&>(header).item.szUrl;
      if (!target.empty()) openWithShell(target);
      result = 0;
      return true;
    }
  }
  return false;
}

}  // namespace plenvok::ui
