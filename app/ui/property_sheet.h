// A property sheet that runs its own modal loop, so that the active page sees
// every message before it is dispatched (keyboard handling, tooltips).
//
// The sheet window is created modeless and subclassed; derived sheets handle
// its messages in handleMessage and pass the rest to defaultProcessing. The
// loop ends when the sheet ends itself (OK, Cancel), as modeless sheets do.
#pragma once
#include <windows.h>
#include <commctrl.h>

#include <functional>
#include <string>
#include <vector>

#include "ui/property_page.h"

namespace plenvok::ui {

class PropertySheetBase {
 public:
  explicit PropertySheetBase(std::wstring caption);
  virtual ~PropertySheetBase();
  PropertySheetBase(const PropertySheetBase&) = delete;
  PropertySheetBase& operator=(const PropertySheetBase&) = delete;

  void addPage(PropertyPage& page);
  size_t pageCount() const { return pages_.size(); }
  void setNoApplyButton(bool noApply) { noApply_ = noApply; }
  void setIcon(int iconId) { iconId_ = iconId; }
  const std::wstring& caption() const { return caption_; }

  // Creates the sheet, runs it until it ends and destroys its window.
  // Returns the sheet's result (IDOK or IDCANCEL), or -1 when it could not be created.
  INT_PTR doModal(HWND owner = nullptr);

  HWND hwnd() const { return hwnd_; }
  PropertyPage* activePage() const;
  // A page whose job runs (the active one first), or null.
  PropertyPage* busyPage() const;
  // Asks every page's running job to cancel, without a question.
  void cancelJobs();
  // Brings a page to the front.
  void showPage(PropertyPage& page);

  // Called with the sheet's window once it exists, before the loop runs.
  std::function<void(HWND)> onCreated;

 protected:
  virtual void onInitDialog() {}
  // Sees every message of the loop before the active page does.
  virtual bool preTranslateMessage(MSG& /*message*/) { return false; }
  virtual bool handleMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result);
  LRESULT defaultProcessing(UINT message, WPARAM wParam, LPARAM lParam);

 private:
  static LRESULT CALLBACK subclassProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR id,
                                       DWORD_PTR self);
  static int CALLBACK sheetCallback(HWND window, UINT message, LPARAM lParam);
  bool ended() const;

  std::wstring caption_;
  std::vector<PropertyPage*> pages_;
  bool noApply_ = false;
  int iconId_ = 0;
  HWND hwnd_ = nullptr;
  INT_PTR result_ = IDCANCEL;
};

}  // namespace plenvok::ui
