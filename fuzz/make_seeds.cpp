// Writes the fuzzers' seeds, into FOLDER/NAME-seeds for each fuzzer NAME:
//   - decode_fuzzer: the encoder's archives from the fuzzers' fixed old file
//     to a few new files, with both engines (transport_seeds.h);
//   - transport_fuzzer: their transport forms, behind the fuzzer's leading 0
//     byte;
//   - installer_image_fuzzer: installers of some of those archives, stored as
//     they are (both record modes), LZMA-compressed and in their transport
//     form, in front of a minimal installer program;
//   - lzma_unpacker_fuzzer: the compressed payloads, behind the archive
//     length they restore.
//   make_seeds FOLDER
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "common/byte_stream.h"
#include "common/checksum.h"
#include "common/payload_packer.h"
#include "common/platform/binary_file.h"
#include "common/text.h"
#include "encoder/plenvok_encode.h"
#include "encoder/transport_coder.h"
#include "fuzz_source.h"
#include "testing/installer_program.h"
#include "testing/test_files.h"
#include "transport_seeds.h"

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

using plenvok::test::readAll;
using plenvok::test::writeAll;

namespace {

enum class Stored { AsIs, Lzma, Transport };

// An installer of `archive` (a file), stored as it is, LZMA-compressed into
// work/payload, or as the compressed patch `transport` (a file).
bool writeInstaller(const fs::path& archive, const fs::path& installer, uint32_t mode, Stored stored,
                    const fs::path& work, const fs::path& transport = {}) {
  using namespace plenvok;
  const Bytes bytes = readAll(archive);
  InstallerSettings settings = initialInstallerSettings();
  settings.windowAtStart = kStartSilent;
  settings.patchChecksum = adler32Update(kChecksumSeed, bytes.data(), bytes.size());
  writeField(settings.installerPath, kPathUnits, fromPath(installer));
  writeField(settings.patchPath, kPathUnits, fromPath(stored == Stored::Transport ? transport : archive));
  const Bytes program = test::fakeInstallerProgram();
  if (stored != Stored::Lzma) return PlenvokEncodeMakeSfxWithStub(&settings, mode, program.data(), program.size()) == kSfxOk;
  Bytes payload;
  MemoryStream in(bytes.data(), bytes.size());
  if (packPayload(in, bytes.size(), [&](const uint8_t* b, size_t n) { return payload.insert(payload.end(), b, b + n), true; }) !=
      PackResult::Ok)
    return false;
  writeAll(work / "payload", payload);
  BinaryFile file;
  return file.open(work / "payload", FileMode::Read) &&
         PlenvokEncodeMakeCompressedSfxWithStub(&settings, mode, program.data(), program.size(), file.nativeHandle(),
                                                bytes.size()) == kSfxOk;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_seeds FOLDER\n");
    return 2;
  }
  const fs::path root = argv[1];
  const fs::path folder = root / "decode_fuzzer-seeds", transports = root / "transport_fuzzer-seeds",
                 installers = root / "installer_image_fuzzer-seeds", payloads = root / "lzma_unpacker_fuzzer-seeds";
  for (const fs::path& f : {folder, transports, installers, payloads}) fs::create_directories(f);
  const fs::path work = fs::temp_directory_path() / "plenvok-fuzz-seeds";
  fs::create_directories(work);
  const Bytes source = plenvok::fuzz::fuzzSource();
  const std::vector<Bytes> archives = plenvok::fuzz::seedArchives();
  int written = 0, transportsWritten = 0;
  for (size_t i = 0; i < archives.size(); ++i) {
    const std::string name = "seed-" + std::to_string(i);
    written += writeAll(folder / (name + ".pat"), archives[i]);
    Bytes transport{0};
    if (plenvok::codeTransport(archives[i], source, [&](const uint8_t* p, size_t n) {
          transport.insert(transport.end(), p, p + n);
          return true;
        }) == plenvok::kCompressOk)
      transportsWritten += writeAll(transports / (name + ".pvkz"), transport);
  }

  // Installers and payloads of the smaller archives (the fuzzers' inputs
  // stay small).
  int installersWritten = 0, payloadsWritten = 0;
  for (const auto& entry : fs::directory_iterator(folder)) {
    if (fs::file_size(entry.path()) > 8192) continue;
    const std::string stem = entry.path().stem().string();
    for (const uint32_t mode : {plenvok::kRecordModePlain, plenvok::kRecordModeScrambled})
      installersWritten += writeInstaller(entry.path(), installers / (stem + "-" + std::to_string(mode) + ".exe"), mode,
                                          Stored::AsIs, work);
    if (writeInstaller(entry.path(), installers / (stem + "-lzma.exe"), plenvok::kRecordModeScrambled, Stored::Lzma,
                       work)) {
      ++installersWritten;
      const uint32_t archiveSize = uint32_t(fs::file_size(entry.path()));
      Bytes seed = {uint8_t(archiveSize), uint8_t(archiveSize >> 8), uint8_t(archiveSize >> 16), uint8_t(archiveSize >> 24)};
      const Bytes payload = readAll(work / "payload");
      seed.insert(seed.end(), payload.begin(), payload.end());
      payloadsWritten += writeAll(payloads / (stem + ".lzma"), seed);
    }
    const fs::path transport = transports / (stem + ".pvkz");
    if (fs::exists(transport)) {
      const Bytes stored = readAll(transport);
      writeAll(work / "patch.pvkz", Bytes(stored.begin() + 1, stored.end()));  // without the fuzzer's leading byte
      installersWritten += writeInstaller(entry.path(), installers / (stem + "-transport.exe"),
                                          plenvok::kRecordModeScrambled, Stored::Transport, work, work / "patch.pvkz");
    }
  }
  fs::remove_all(work);
  std::printf("%d seed archives, %d transports, %d installers, %d payloads in %s\n", written, transportsWritten,
              installersWritten, payloadsWritten, root.string().c_str());
  return written > 0 && transportsWritten > 0 && installersWritten > 0 && payloadsWritten > 0 ? 0 : 1;
}
