// A minimal Windows program image (PE headers and one section) of either
// width, for tests and fuzzers that build installers without a real
// installer program.
#pragma once
#include "common/installer_file.h"
#include "testing/test_files.h"

namespace plenvok::test {

// Headers up to 0x200, one section of 0x200 bytes behind them: the program
// ends at 0x400, with the image checksum a linker writes.
Bytes fakeInstallerProgram(StubWidth width = kNativeStubWidth);

}  // namespace plenvok::test
