// MainSheet: the program's only top-level window. It holds the pages,
// paints the product logo into its lower-left corner and asks before the
// program is closed (OK, Cancel, the close box, Alt+F4); while a job runs it
// asks whether to cancel it instead, and on Yes ends the program once the
// job has stopped.
#pragma once
#include <windows.h>

#include <functional>
#include <string>

#include "ui/property_sheet.h"

namespace plenvok::app {

class MainSheet : public ui::PropertySheetBase {
 public:
  // helpHandler runs the Help command for the page built from the given
  // dialog resource (0 when no page is active).
  MainSheet(std::wstring caption, std::function<void(int pageTemplateId)> helpHandler);
  ~MainSheet() override;

  SIZE logoSize() const { return {logoWidth_, logoHeight_}; }
  POINT logoPosition() const;

 protected:
  void onInitDialog() override;
  bool preTranslateMessage(MSG& message) override;
  bool handleMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result) override;

 private:
  bool confirmClose();
  // Ends the modal loop as the Cancel button does.
  void endSheet();
  void centreOnWorkArea();
  void paintLogo();

  std::function<void(int pageTemplateId)> helpHandler_;
  HBITMAP logo_ = nullptr;
  int logoWidth_ = 152;
  int logoHeight_ = 26;
  // The user chose to cancel the running jobs and close the program.
  bool closingAfterJobs_ = false;
};

}  // namespace plenvok::app
