// InstallerPage: the Installer page. The user names a
// patch archive and the installer to make of it, chooses how the installer's
// window looks and which product texts it shows (with a live preview of its
// background window), and presses "Create Installer": the page fills the
// installer's settings record and runs an InstallerBuild on a worker thread,
// showing the build's reports as they come and its end once it is over.
//
// Settings live in the profile's section "SFXPatchData"; the two path combos
// keep their histories under "DeltaFilePath_" and "SFXFileName_".
#pragma once
#include <windows.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "common/installer_settings.h"
#include "library_entries.h"
#include "pages/installer_build.h"
#include "pages/installer_preview.h"
#include "ui/color_button.h"
#include "ui/history_combo.h"
#include "win/job_runner.h"
#include "ui/property_page.h"
#include "ui/shell.h"
#include "ui/tool_tip.h"
#include "ui/worker_reports.h"

namespace plenvok::app {

// The installer path made from a patch path: the patch path followed by
// ".exe", or only its folder when it names no file. D:\out\app.qpatch gives
// D:\out\app.qpatch.exe.
std::wstring installerPathFor(const std::wstring& patchPath);

class InstallerPage : public ui::PropertyPage {
 public:
  explicit InstallerPage(const LibraryEntries& libraries);
  ~InstallerPage() override;

  bool preTranslateMessage(MSG& message) override;
  bool busy() const override { return runner_.busy(); }
  // A build is stopped before the library is called; once called, the
  // library finishes it.
  bool askToCancelJob() override;
  void cancelJob() override;

  // Algorithm steps, public for the tests.
  bool validate();
  void readPatchInformation();
  void refreshPreview(bool toFront = false);
  InstallerPreview* preview() const { return preview_.get(); }
  ui::ColorButton& colorButton(int id);
  // The fingerprint of the last build's patch; none when it could not be computed.
  std::optional<uint32_t> fingerprint() const { return fingerprint_; }
  // The last build, or null.
  const InstallerBuild* lastBuild() const { return build_.get(); }
  int buildResult() const { return build_ ? build_->result() : 0; }

  // "Create Installer".
  void createInstaller();
  // Shows a new installer in its folder (on the page's thread, once the build
  // is over); tests replace it.
  std::function<bool(const std::wstring& file)> showInFolder = ui::showInFolder;

 protected:
  BOOL onInitDialog() override;
  bool onSetActive() override;
  bool onKillActive() override;
  bool onCommand(int id, UINT code, HWND control) override;
  bool onMessage(UINT message, WPARAM wParam, LPARAM lParam, INT_PTR& result) override;

 private:
  std::wstring patchPathFromCombo() const;
  bool checked(int id) const;
  int selection(int id) const;
  void setCreateEnabled(bool enabled);
  void onStartMode();
  void onBackgroundStyle();
  void applyColorStyle();
  void showPreview();
  void closePreview();
  void loadSettings();
  void saveSettings() const;
  // The text the installer shows for a product or company field: the edit's
  // text when its check box is checked, else nothing.
  std::wstring shownText(int checkId, int editId) const;

  // Build.
  std::wstring checkBuildInput(const std::wstring& patchPath, const std::wstring& installerPath) const;
  plenvok::InstallerSettings recordFromPage(const SYSTEMTIME& now) const;
  void showReports();
  void onBuildEnded();
  void log(const std::wstring& line) const;

  const LibraryEntries& libraries_;
  ui::HistoryCombo patchCombo_;
  ui::HistoryCombo installerCombo_;
  ui::ColorButton solidColor_;
  ui::ColorButton startColor_;
  ui::ColorButton endColor_;
  ui::ToolTip toolTip_;
  std::unique_ptr<InstallerPreview> preview_;
  HICON previewIcon_ = nullptr;

  std::unique_ptr<InstallerBuild> build_;
  ui::WorkerReports<BuildReport> reports_;
  std::optional<uint32_t> fingerprint_;
  // The user cancelled the running build (the program is closing).
  bool cancelled_ = false;
  // Last: a running build is stopped before what it uses goes away.
  plenvok::JobRunner runner_;
};

}  // namespace plenvok::app
