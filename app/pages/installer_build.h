// InstallerBuild: one build of a self-extracting installer, with no window
// of its own. The Installer page fills the settings record and names the
// patch and the installer; run(), on a worker thread, checks that the patch
// is an archive this version can use, fingerprints it and has the encoder
// library write the installer. What happens on the way reaches the caller as
// reports (log lines, progress), which the caller's window shows; how the
// build ended is read from the object once run() has returned.
#pragma once
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "common/installer_settings.h"
#include "library_entries.h"

namespace plenvok::app {

// One thing a running build tells: a line for the build log (newest on top)
// or a position of the progress bar.
struct BuildReport {
  std::wstring line;  // empty: no line
  int percent = -1;   // 0..100; -1: no position
};

class InstallerBuild {
 public:
  enum class Outcome {
    NotRun,
    Built,          // the library wrote the installer
    LibraryFailed,  // the library failed; an installer of that name is as it was
    Refused,        // the patch is not an archive this version can use; the library was not called
    NoPatch,        // no patch path: the fingerprint step failed
    Stopped,        // cancelled before the library was called
  };
  // The result of a build whose fingerprint step failed.
  static constexpr int kFingerprintFailed = 7;

  using Reporter = std::function<void(BuildReport)>;
  // Asked between the steps and at every report of the library: true once
  // the build should stop. It may wait (while the user is asked).
  using StopCheck = std::function<bool()>;

  // `record` carries the page's choices; the build adds the fingerprint and
  // its progress callback.
  InstallerBuild(const LibraryEntries& libraries, const plenvok::InstallerSettings& record, std::wstring patchPath,
                 std::wstring installerPath);
  InstallerBuild(const InstallerBuild&) = delete;
  InstallerBuild& operator=(const InstallerBuild&) = delete;

  // Runs the build on the calling thread; returns result().
  int run(const Reporter& report, const StopCheck& stopRequested);

  Outcome outcome() const { return outcome_; }
  // The library's result once it was called; kFingerprintFailed without a
  // patch path; the header reader's result for a refused patch; the
  // encoder's cancel value for a stopped build.
  int result() const { return result_; }
  // The patch's Adler-32, none when this build could not compute it.
  std::optional<uint32_t> fingerprint() const { return fingerprint_; }
  // The record as the library received it.
  const plenvok::InstallerSettings& record() const { return record_; }
  const std::wstring& patchPath() const { return patchPath_; }
  const std::wstring& installerPath() const { return installerPath_; }
  // The lines that end the build log (how it ended), oldest first; the
  // caller shows them once the build is over.
  const std::vector<std::wstring>& closingLines() const { return closingLines_; }

 private:
  bool stopRequested();
  bool patchIsUsable();
  std::optional<uint32_t> computeFingerprint();
  static int PLENVOK_CDECL onLibraryProgress(uint32_t messageId, uint32_t reserved, double zero, double percent,
                                             uintptr_t userData, plenvok::WindowHandle owner);

  const LibraryEntries& libraries_;
  plenvok::InstallerSettings record_;
  const std::wstring patchPath_;
  const std::wstring installerPath_;
  const Reporter* report_ = nullptr;
  const StopCheck* stopCheck_ = nullptr;
  Outcome outcome_ = Outcome::NotRun;
  int result_ = 0;
  std::optional<uint32_t> fingerprint_;
  bool stopWasRequested_ = false;
  std::vector<std::wstring> closingLines_;
};

}  // namespace plenvok::app
