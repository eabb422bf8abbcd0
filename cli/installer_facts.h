// What an installer file holds, read and verified the way the installer
// program reads itself: for `info`, and for `make-installer` to check what it
// built before it takes the installer's name.
#pragma once
#include <filesystem>
#include <optional>

#include "common/installer_file.h"
#include "common/patch_format.h"
#include "common/installer_image.h"

namespace plenvok::cli {

struct InstallerFacts {
  StubWidth width = StubWidth::Bits64;
  ImageStatus status = ImageStatus::CannotRead;
  InstallerImage image;
  // The archive's header, as the header query reports it (-2 when the
  // installer could not be read far enough to find it).
  int headerResult = -2;
  PatchHeader header{};
};

// nullopt when the file is not an installer: not a Windows program with a
// block header behind its image.
std::optional<InstallerFacts> readInstallerFacts(const std::filesystem::path& file);

}  // namespace plenvok::cli
