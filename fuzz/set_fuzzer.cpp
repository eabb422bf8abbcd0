// Patch sets as a crafted file may hold them: a valid table, or a valid
// stream of LZMA blocks, with the bytes the input names changed (and cut
// short where it says), go through the set's readers. They must refuse what
// does not hold, and never crash, read beyond what they were given or
// allocate beyond their bounds (the sanitizers and the RSS limit tell).
//   input: byte 0 (bit 0: blocks, else table; bit 1: cut), 2 bytes where to
//   cut, then (position u16, value u8) triples.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "common/byte_stream.h"
#include "common/lzma_blocks.h"
#include "common/patch_set_format.h"
#include "common/payload_packer.h"

namespace {

using namespace plenvok;
using namespace plenvok::patch_set;

std::vector<uint8_t> tableBase() {
  SetTable t;
  t.oldVersions = 2;
  t.labels = {"1.0", "1.1", "2.0"};
  t.paths = {"bin", "bin/app.exe", "data.bin", "new.txt", "old.txt"};
  t.members = {{MemberKind::Archive, 100, 7}, {MemberKind::Stored, 5, 9}};
  t.states.resize(3 * t.paths.size());
  for (uint32_t v = 0; v < 3; ++v) t.state(v, 0) = {EntryKind::Folder};
  t.state(0, 1) = {EntryKind::File, 0, 1000, 1};
  t.state(1, 1) = {EntryKind::File, 1, 1001, 2};
  t.state(2, 1) = {EntryKind::File, 0, 1002, 3};
  t.state(0, 2) = t.state(1, 2) = t.state(2, 2) = {EntryKind::File, 0, 50, 4};
  t.state(2, 3) = {EntryKind::File, 0, 5, 9};
  t.state(0, 4) = {EntryKind::File, 0, 5, 9};
  t.builds = {{1, 0, Recipe::Patch, 0, 1}, {1, 1, Recipe::Patch, 0, 1}, {3, 0, Recipe::Copy, 0, 4},
              {3, 1, Recipe::Stored, 1, 0}};
  return serializeSetTable(t);
}

constexpr size_t kRaw = 3000;

// Two blocks of kRaw / 2 bytes each.
std::vector<uint8_t> blocksBase() {
  std::vector<uint8_t> raw(kRaw);
  for (size_t i = 0; i < raw.size(); ++i) raw[i] = uint8_t((i * 7) ^ (i >> 5));
  std::vector<uint8_t> out;
  for (size_t at = 0; at < raw.size(); at += kRaw / 2) {
    std::vector<uint8_t> packed;
    size_t taken = 0;
    packStream(
        [&](uint8_t* d, size_t& n) {
          n = std::min(n, kRaw / 2 - taken);
          std::copy_n(raw.data() + at + taken, n, d);
          taken += n;
          return true;
        },
        kRaw / 2, [&](const uint8_t* b, size_t n) { packed.insert(packed.end(), b, b + n); return true; },
        PackSettings{});
    for (uint32_t word : {uint32_t(packed.size()), uint32_t(kRaw / 2)})
      for (int i = 0; i < 4; ++i) out.push_back(uint8_t(word >> (8 * i)));
    out.insert(out.end(), packed.begin(), packed.end());
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::vector<uint8_t> table = tableBase(), blocks = blocksBase();
  if (size < 3) return 0;
  const bool readBlocks = data[0] & 1;
  std::vector<uint8_t> bytes = readBlocks ? blocks : table;
  for (size_t i = 3; i + 3 <= size; i += 3) bytes[(data[i] | data[i + 1] << 8) % bytes.size()] = data[i + 2];
  if (data[0] & 2) bytes.resize((data[1] | data[2] << 8) % (bytes.size() + 1));
  if (!readBlocks) {
    SetTable parsed;
    std::string problem;
    parseSetTable(bytes.data(), bytes.size(), 105, parsed, problem);
    return 0;
  }
  MemoryStream in(bytes.data(), bytes.size());
  BlockReader reader;
  if (reader.open(in, bytes.size(), kRaw, true) != BlockReader::Status::Ok) return 0;
  std::vector<uint8_t> out(kRaw);
  size_t done = 0;
  while (done < out.size()) {
    const size_t got = reader.read(out.data() + done, std::min<size_t>(700, out.size() - done));
    if (got == 0) break;
    done += got;
  }
  reader.endedExactly();
  return 0;
}
