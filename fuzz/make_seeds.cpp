// Writes seed archives for the decode fuzzer: the encoder's archives from the
// fuzzer's fixed source to a few targets, with both engines.
//   make_seeds FOLDER
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "common/text.h"
#include "encoder/plenvok_encode.h"
#include "fuzz_source.h"
#include "testing/encode_job.h"
#include "testing/test_files.h"

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

using plenvok::test::writeAll;

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_seeds FOLDER\n");
    return 2;
  }
  const fs::path folder = argv[1];
  fs::create_directories(folder);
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
      if (PlenvokEncodeMain(&e) == 0) ++written;
    }
  }
  fs::remove_all(work);
  std::printf("%d seed archives in %s\n", written, folder.string().c_str());
  return written > 0 ? 0 : 1;
}
