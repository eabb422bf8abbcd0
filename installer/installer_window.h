// The windowed installer: the background window the record describes, and
// in front of it a panel with the progress bar, the decoder's messages and
// a Cancel / OK button. The update itself runs on a worker thread.
#pragma once
#include <windows.h>

#include "install_job.h"
#include "common/installer_image.h"

namespace plenvok::installer {

// Shows the windows, runs the update and returns its result once the user
// (or, for a successful update with exit mode 64, the installer) closes them.
int runWindowed(const InstallerImage& image, InstallRequest request);

}  // namespace plenvok::installer
