/*
 * Encodes the fixed old file against five new files (whole, a middle slice, lightly edited,
 * repeated, tiny), each with both engines, through the encoder's main entry on files in a
 * temporary folder. Archives of failed jobs are left out, so up to ten come back.
 */
#include <unistd.h>

#include <filesystem>
#include <string>

#include "common/text.h"
#include "encoder/plenvok_encode.h"
#include "fuzz_source.h"
#include "testing/encode_job.h"
#include "testing/test_files.h"
#include "transport_seeds.h"

namespace plenvok::fuzz {

std::vector<std::vector<uint8_t>> seedArchives() {
  namespace fs = std::filesystem;
  using Bytes = std::vector<uint8_t>;
  const Bytes source = fuzzSource();
  std::vector<Bytes> targets;
  targets.push_back(source);
  targets.push_back(Bytes(source.begin() + 3000, source.begin() + 9000));
  Bytes edited = source;
  // Flips one bit every 777 bytes of the 16384: 22 edits, at offsets 0 through 16317.
  for (size_t i = 0; i < edited.size(); i += 777) edited[i] ^= 0x20;
  targets.push_back(edited);
  Bytes repeated(source.begin(), source.begin() + 2000);
  // 2000 + 40 × 2000 = 82000 bytes.
  for (int i = 0; i < 40; ++i) repeated.insert(repeated.end(), source.begin() + 4000, source.begin() + 6000);
  targets.push_back(repeated);  // long enough for copies from the target itself
  targets.push_back(Bytes{'x', 'y', 'z'});

  // The process id keeps the work folders of fuzzers running side by side apart.
  const fs::path work = fs::temp_directory_path() / ("plenvok-fuzz-seeds-" + std::to_string(::getpid()));
  fs::create_directories(work);
  test::writeAll(work / "old.bin", source);
  std::vector<Bytes> archives;
  for (const Bytes& target : targets) {
    test::writeAll(work / "new.bin", target);
    for (uint8_t engine : {0, 1}) {
      EncodeJobParams e = test::encodeJobFor(work / "old.bin", work / "new.bin", work / "patch.pat", engine);
      writeField(e.targetVersion, kVersionTextUnits, u"2.0");
      if (PlenvokEncodeMain(&e) == kEncodeOk) archives.push_back(test::readAll(work / "patch.pat"));
    }
  }
  fs::remove_all(work);
  return archives;
}

}  // namespace plenvok::fuzz
