// Writes seeds for the fuzzers: the encoder's archives from the fuzzers'
// fixed old file to a few new files, with both engines (decode fuzzer), and
// their transport forms (transport fuzzer, behind its leading 0 byte).
//   make_seeds FOLDER [TRANSPORT_FOLDER]
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "encoder/transport_coder.h"
#include "fuzz_source.h"
#include "testing/test_files.h"
#include "transport_seeds.h"

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

int main(int argc, char** argv) {
  if (argc != 2 && argc != 3) {
    std::fprintf(stderr, "usage: make_seeds FOLDER [TRANSPORT_FOLDER]\n");
    return 2;
  }
  const fs::path folder = argv[1];
  fs::create_directories(folder);
  const std::vector<Bytes> archives = plenvok::fuzz::seedArchives();
  const Bytes source = plenvok::fuzz::fuzzSource();
  int written = 0;
  for (size_t i = 0; i < archives.size(); ++i) {
    const std::string name = "seed-" + std::to_string(i);
    written += plenvok::test::writeAll(folder / (name + ".pat"), archives[i]);
    if (argc != 3) continue;
    fs::create_directories(argv[2]);
    Bytes transport{0};
    if (plenvok::codeTransport(archives[i], source, [&](const uint8_t* p, size_t n) {
          transport.insert(transport.end(), p, p + n);
          return true;
        }) == kCompressOk)
      plenvok::test::writeAll(fs::path(argv[2]) / (name + ".pvkz"), transport);
  }
  std::printf("%d seed archives in %s\n", written, folder.string().c_str());
  return written > 0 ? 0 : 1;
}
