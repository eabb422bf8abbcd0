/*
 * Runs a modeless property sheet as a modal dialog. doModal builds the page descriptions, creates
 * and subclasses the sheet, disables the owner and pumps messages until the sheet ends, then
 * restores the owner and destroys the window. Each message goes first to the sheet's
 * preTranslateMessage, then to the active page's preTranslateMessage and handleEnterKey, then to
 * PropSheet_IsDialogMessage, and only then to normal dispatch. The subclass procedure gives
 * handleMessage the first chance at sheet messages, and defaultProcessing records IDOK or IDCANCEL
 * as the result. Pages are held by address and must outlive doModal.
 */
#include "ui/property_sheet.h"

#include <utility>

namespace plenvok::ui {

PropertySheetBase::PropertySheetBase(std::wstring caption) : caption_(std::move(caption)) {}

// Destroys the sheet window if one still exists; doModal clears hwnd_ before returning.
PropertySheetBase::~PropertySheetBase() {
  if (hwnd_) DestroyWindow(hwnd_);
}

void PropertySheetBase::addPage(PropertyPage& page) { pages_.push_back(&page); }

PropertyPage* PropertySheetBase::activePage() const {
  return hwnd_ ? PropertyPage::fromWindow(PropSheet_GetCurrentPageHwnd(hwnd_)) : nullptr;
}

// The active page is asked first, so when several pages are busy the one on screen is returned;
// otherwise pages are tried in the order they were added.
PropertyPage* PropertySheetBase::busyPage() const {
  if (PropertyPage* active = activePage(); active && active->busy()) return active;
  for (PropertyPage* page : pages_)
    if (page->busy()) return page;
  return nullptr;
}

void PropertySheetBase::cancelJobs() {
  for (PropertyPage* page : pages_)
    if (page->busy()) page->cancelJob();
}

// The sheet's index is the page's position in pages_, the order in which doModal passed the
// descriptions; nothing happens before the window exists.
void PropertySheetBase::showPage(PropertyPage& page) {
  for (size_t i = 0; i < pages_.size(); ++i)
    if (pages_[i] == &page && hwnd_) PropSheet_SetCurSel(hwnd_, nullptr, static_cast<int>(i));
}

// With PSCB_PRECREATE, lParam is the sheet's dialog template. An extended template begins with
// dlgVer 1 and signature 0xFFFF; viewed as DWORDs, index 0 holds those two WORDs, 1 helpID, 2
// exStyle and 3 style.
int CALLBACK PropertySheetBase::sheetCallback(HWND, UINT message, LPARAM lParam) {
  if (message == PSCB_PRECREATE && lParam) {
    // Let the sheet be minimised; the template is either form of DLGTEMPLATE.
    auto* words = reinterpret_cast<WORD*>(lParam);
    if (words[0] == 1 && words[1] == 0xFFFF)
      reinterpret_cast<DWORD*>(lParam)[3] |= WS_MINIMIZEBOX;  // DLGTEMPLATEEX.style
    else
      reinterpret_cast<DLGTEMPLATE*>(lParam)->style |= WS_MINIMIZEBOX;
  }
  return 0;
}

// The sheet has ended when its window is gone or, as a modeless sheet reports after OK or Cancel,
// it has no current page.
bool PropertySheetBase::ended() const { return !hwnd_ || !IsWindow(hwnd_) || !PropSheet_GetCurrentPageHwnd(hwnd_); }

INT_PTR PropertySheetBase::doModal(HWND owner) {
  // The header points into this vector, so it must stay alive until PropertySheetW returns.
  std::vector<PROPSHEETPAGEW> descriptions;
  descriptions.reserve(pages_.size());
  for (PropertyPage* page : pages_) descriptions.push_back(page->pageDescription());

  PROPSHEETHEADERW header{};
  header.dwSize = sizeof header;
  // PSH_MODELESS makes PropertySheetW return the window handle at once, so this function runs the
  // message loop itself.
  header.dwFlags = PSH_PROPSHEETPAGE | PSH_MODELESS | PSH_NOCONTEXTHELP | PSH_USECALLBACK;
  if (noApply_) header.dwFlags |= PSH_NOAPPLYNOW;
  if (iconId_) {
    header.dwFlags |= PSH_USEICONID;
    header.pszIcon = MAKEINTRESOURCEW(iconId_);
  }
  header.hwndParent = owner;
  header.hInstance = GetModuleHandleW(nullptr);
  header.pszCaption = caption_.c_str();
  header.nPages = static_cast<UINT>(descriptions.size());
  header.ppsp = descriptions.data();
  header.pfnCallback = sheetCallback;

  hwnd_ = reinterpret_cast<HWND>(::PropertySheetW(&header));
  if (!hwnd_) return -1;
  // Subclassed only after creation, so messages sent during creation bypass handleMessage;
  // onInitDialog runs once the subclass is in place.
  SetWindowSubclass(hwnd_, subclassProc, 0, reinterpret_cast<DWORD_PTR>(this));
  onInitDialog();
  ShowWindow(hwnd_, SW_SHOW);
  if (onCreated) onCreated(hwnd_);

  // The owner is disabled only if it was enabled and re-enabled only then, so an owner that was
  // already disabled stays disabled.
  const bool ownerWasEnabled = owner && IsWindowEnabled(owner);
  if (ownerWasEnabled) EnableWindow(owner, FALSE);

  bool quit = false;
  WPARAM quitCode = 0;
  while (!ended()) {
    MSG message;
    // GetMessageW returns 0 for WM_QUIT and -1 on error; either ends the loop and counts as a
    // quit.
    if (GetMessageW(&message, nullptr, 0, 0) <= 0) {
      quit = true;
      quitCode = message.wParam;
      break;
    }
    if (preTranslateMessage(message)) continue;
    if (PropertyPage* page = activePage();
        page && (page->preTranslateMessage(message) || page->handleEnterKey(message)))
      continue;
    if (PropSheet_IsDialogMessage(hwnd_, &message)) continue;
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }

  if (ownerWasEnabled) EnableWindow(owner, TRUE);
  // Read before the window is destroyed; it stays IDCANCEL unless an IDOK or IDCANCEL command
  // reached defaultProcessing.
  const INT_PTR result = result_;
  RemoveWindowSubclass(hwnd_, subclassProc, 0);
  DestroyWindow(hwnd_);
  hwnd_ = nullptr;
  // WM_QUIT was taken from the queue here, so it is posted again with the same code for the outer
  // loop.
  if (quit) PostQuitMessage(static_cast<int>(quitCode));  // leave WM_QUIT for the outer loop
  return result;
}

bool PropertySheetBase::handleMessage(UINT, WPARAM, LPARAM, LRESULT&) { return false; }

// IDOK and IDCANCEL commands record the result and are still passed on to the default processing.
LRESULT PropertySheetBase::defaultProcessing(UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_COMMAND && (LOWORD(wParam) == IDOK || LOWORD(wParam) == IDCANCEL))
    result_ = LOWORD(wParam);
  return DefSubclassProc(hwnd_, message, wParam, lParam);
}

LRESULT CALLBACK PropertySheetBase::subclassProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR,
                                             DWORD_PTR self) {
  auto* sheet = reinterpret_cast<PropertySheetBase*>(self);
  LRESULT result = 0;
  // Only messages for the sheet window itself reach handleMessage; any message it does not handle
  // goes to defaultProcessing.
  if (sheet->hwnd_ == window && sheet->handleMessage(message, wParam, lParam, result)) return result;
  return sheet->defaultProcessing(message, wParam, lParam);
}

}  // namespace plenvok::ui
