// What an installer does once it has read its own file: find the file to
// update, make sure it is the version the patch expects, and update it in
// place through the decoder's installer entry.
#pragma once
#include <functional>
#include <string>

#include "common/platform/native_path.h"
#include "common/installer_settings.h"
#include "common/installer_image.h"

namespace plenvok::installer {

// What an installer is about to do, for the user to agree to first.
struct UpdatePlan {
  NativePath file;   // the file to update, in full
  std::u16string fromVersion;   // the versions the patch names (may be empty)
  std::u16string toVersion;
  bool keepBackup = false;
};

// The question a windowed installer asks about a plan.
std::u16string planText(const UpdatePlan& plan);

struct InstallRequest {
  NativePath installerFile;       // the installer's own file
  // The same file held open since it was checked (-1: opened by name).
  intptr_t installerHandle = -1;
  NativePath fileFromCommandLine;  // empty when none was given
  NativePath currentFolder;
  // Asks the user for the file when it is nowhere to be found; empty result
  // = cancelled. Null for silent installers.
  std::function<NativePath(const std::u16string& expectedName)> chooseFile;
  // Asks the user to agree to the update before anything changes; false =
  // cancelled. Null (silent installers): the update goes ahead at once.
  std::function<bool(const UpdatePlan& plan)> confirm;
  // Tells the user something (a line of text); never null.
  std::function<void(const std::u16string& text)> say;
  // Whether the user asked to stop, asked while a compressed patch is
  // unpacked and before the question; null: never. (The decoding itself
  // learns it through `progress`.)
  std::function<bool()> cancelled;
  // Progress of the decoding, passed on to the decoder's installer entry.
  InstallerProgressCallback progress = nullptr;
  uintptr_t userData = 0;
  WindowHandle owner = nullptr;
};

// Returns the installer's exit status: 0 updated or already up to date, the
// decoder's result, or one of installer_result.h. The file is updated in
// place through the decoder's installer entry: the new version is written
// beside it and takes its name only once verified, the original staying
// as NAME.bak (NAME.1.bak, ...) when the record asks for a backup.
int runInstall(const InstallRequest& request, const InstallerImage& image);

// The longest path of a file to update: every name the update creates
// beside it (the restored patch, the new version, the backup) must fit the
// decoder's record.
inline constexpr size_t kLongestFilePath = kPathUnits - 1 - 9;  // ".patch999" is the longest suffix

}  // namespace plenvok::installer
