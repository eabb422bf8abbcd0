// InstallerPage: the Installer page. The user names a
// patch archive and the installer to make of it, chooses how the installer's
// window looks and which product texts it shows (with a live preview of its
// background window), and presses "Create Installer": the archive is
// fingerprinted and wrapped into a self-extracting installer on a worker
// thread (installer_build.cpp).
//
// Settings live in the profile's section "SFXPatchData"; the two path combos
// keep their histories under "DeltaFilePath_" and "SFXFileName_".
#pragma once
#include <windows.h>

#include <atomic>
#include <functional>
#include <memory>
#include <string>

#include "common/installer_settings.h"
#include "library_entries.h"
#include "pages/installer_preview.h"
#include "ui/color_button.h"
#include "ui/history_combo.h"
#include "win/job_runner.h"
#include "ui/property_page.h"
#include "ui/shell.h"
#include "ui/tool_tip.h"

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
  // A build cannot be cancelled: the user is asked to wait for it.
  void askToCancelJob() override;

  // Algorithm steps, public for the tests.
  bool validate();
  void readPatchInformation();
  void refreshPreview(bool toFront = false);
  InstallerPreview* preview() const { return preview_.get(); }
  ui::ColorButton& colorButton(int id);
  const plenvok::InstallerSettings& settings() const { return settings_; }
  uint32_t fingerprint() const { return fingerprint_; }
  int buildResult() const { return buildResult_.load(); }
  void waitForBuild() { runner_.waitUntilIdle(); }

  // Installer build (installer_build.cpp).
  void createInstaller();
  // Shows a new installer in its folder; tests replace it.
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

  // Build (installer_build.cpp).
  std::wstring checkBuildInput() const;
  void fillRecord(const SYSTEMTIME& now);
  int runBuild();
  int fingerprintArchive();
  void log(const std::wstring& line) const;
  static int PLENVOK_CDECL onBuildProgress(uint32_t messageId, uint32_t reserved, double zero, double percent,
                                           uintptr_t userData, plenvok::WindowHandle owner);

  const LibraryEntries& libraries_;
  ui::HistoryCombo patchCombo_;
  ui::HistoryCombo installerCombo_;
  ui::ColorButton solidColor_;
  ui::ColorButton startColor_;
  ui::ColorButton endColor_;
  ui::ToolTip toolTip_;
  std::unique_ptr<InstallerPreview> preview_;
  HICON previewIcon_ = nullptr;

  plenvok::InstallerSettings settings_;
  plenvok::JobRunner runner_;
  std::wstring patchPath_;      // captured at the click
  std::wstring installerPath_;  // captured at the click
  std::atomic<int> buildResult_{0};
  uint32_t fingerprint_ = 0xFFFFFFFF;  // kept between builds
};

}  // namespace plenvok::app
