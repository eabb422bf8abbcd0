// Writes the fuzzers' seeds, into FOLDER/NAME-seeds for each fuzzer NAME:
//   - decode_fuzzer: the encoder's archives from the fuzzer's fixed source to
//     a few targets, with both engines;
//   - installer_image_fuzzer: installers of some of those archives, stored as
//     they are (both record modes) and compressed, in front of a minimal
//     installer program;
//   - lzma_unpacker_fuzzer: the compressed payloads, behind the archive
//     length they restore.
//   make_seeds FOLDER
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "common/byte_stream.h"
#include "common/checksum.h"
#include "common/payload_packer.h"
#include "common/platform/binary_file.h"
#include "common/text.h"
#include "encoder/plenvok_encode.h"
#include "fuzz_source.h"
#include "testing/encode_job.h"
#include "testing/installer_program.h"
#include "testing/test_files.h"

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

using plenvok::test::readAll;
using plenvok::test::writeAll;

namespace {

// An installer of `archive` (a file), stored as it is or compressed.
bool writeInstaller(const fs::path& archive, const fs::path& installer, uint32_t mode, bool compress,
                    const fs::path& work) {
  using namespace plenvok;
  const Bytes bytes = readAll(archive);
  InstallerSettings settings = initialInstallerSettings();
  settings.windowAtStart = kStartSilent;
  settings.patchChecksum = adler32Update(kChecksumSeed, bytes.data(), bytes.size());
  writeField(settings.installerPath, kPathUnits, fromPath(installer));
  writeField(settings.patchPath, kPathUnits, fromPath(archive));
  const Bytes program = test::fakeInstallerProgram();
  if (!compress) return PlenvokEncodeMakeSfxWithStub(&settings, mode, program.data(), program.size()) == kSfxOk;
  Bytes payload;
  MemoryStream in(bytes.data(), bytes.size());
  if (packPayload(in, bytes.size(), [&](const uint8_t* b, size_t n) { return payload.insert(payload.end(), b, b + n), true; }) !=
      PackResult::Ok)
    return false;
  writeAll(work / "payload", payload);
  BinaryFile stored;
  return stored.open(work / "payload", FileMode::Read) &&
         PlenvokEncodeMakeCompressedSfxWithStub(&settings, mode, program.data(), program.size(),
                                                stored.nativeHandle(), bytes.size()) == kSfxOk;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_seeds FOLDER\n");
    return 2;
  }
  const fs::path root = argv[1];
  const fs::path folder = root / "decode_fuzzer-seeds", installers = root / "installer_image_fuzzer-seeds",
                 payloads = root / "lzma_unpacker_fuzzer-seeds";
  for (const fs::path& f : {folder, installers, payloads}) fs::create_directories(f);
  const Bytes source = plenvok::fuzz::fuzzSource();
  std::vector<Bytes> targets;
  targets.push_back(source);
  targets.push_back(Bytes(source.begin() + 3000, source.begin() + 9000));
  Bytes edited = source;
  for (size_t i = 0; i < edited.size(); i += 777) edited[i] ^= 0x20;
  targets.push_back(edited);
  Bytes repeated(source.begin(), source.begin() + 2000);
  for (int i = 0; i < 40; ++i) repeated.insert(repeated.end(), source.begin() + 4000, source.begin() + 6000);
  targets.push_back(repeated);  // long enough for copies from the target itself
  targets.push_back(Bytes{'x', 'y', 'z'});

  const fs::path work = fs::temp_directory_path() / "plenvok-fuzz-seeds";
  fs::create_directories(work);
  writeAll(work / "old.bin", source);
  int written = 0;
  for (size_t t = 0; t < targets.size(); ++t) {
    writeAll(work / "new.bin", targets[t]);
    for (uint8_t engine : {0, 1}) {
      const fs::path patch = folder / ("seed-" + std::to_string(t) + "-" + std::to_string(engine) + ".pat");
      plenvok::EncodeJobParams e = plenvok::test::encodeJobFor(work / "old.bin", work / "new.bin", patch, engine);
      plenvok::writeField(e.targetVersion, plenvok::kVersionTextUnits, u"2.0");
      if (PlenvokEncodeMain(&e) == plenvok::kEncodeOk) ++written;
    }
  }

  // Installers and payloads of the smaller archives (the fuzzers' inputs
  // stay small).
  int installersWritten = 0, payloadsWritten = 0;
  for (const auto& entry : fs::directory_iterator(folder)) {
    if (fs::file_size(entry.path()) > 8192) continue;
    const std::string stem = entry.path().stem().string();
    for (const uint32_t mode : {plenvok::kRecordModePlain, plenvok::kRecordModeScrambled})
      installersWritten += writeInstaller(entry.path(), installers / (stem + "-" + std::to_string(mode) + ".exe"), mode,
                                          false, work);
    if (writeInstaller(entry.path(), installers / (stem + "-lzma.exe"), plenvok::kRecordModeScrambled, true, work)) {
      ++installersWritten;
      const uint32_t archiveSize = uint32_t(fs::file_size(entry.path()));
      Bytes seed = {uint8_t(archiveSize), uint8_t(archiveSize >> 8), uint8_t(archiveSize >> 16), uint8_t(archiveSize >> 24)};
      const Bytes payload = readAll(work / "payload");
      seed.insert(seed.end(), payload.begin(), payload.end());
      payloadsWritten += writeAll(payloads / (stem + ".lzma"), seed);
    }
  }
  fs::remove_all(work);
  std::printf("%d seed archives, %d installers, %d payloads in %s\n", written, installersWritten, payloadsWritten,
              root.string().c_str());
  return written > 0 && installersWritten > 0 && payloadsWritten > 0 ? 0 : 1;
}
