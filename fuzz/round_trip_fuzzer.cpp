// libFuzzer target: whole encoding jobs, each archive decoded again.
//
// An input describes an old file and a new one made from it (copies of the
// old file, copies of the new file's own earlier bytes, runs, literal and
// random stretches), the engine and the level. The pair is written to files,
// encoded by the encoder's main entry and the archive decoded in memory: the
// job must succeed and the rebuilt file must equal the new one. Any other
// outcome aborts the run.
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "common/patch_format.h"
#include "common/text.h"
#include "decoder/testing/memory_decode.h"
#include "encoder/plenvok_encode.h"
#include "testing/encode_job.h"
#include "testing/test_files.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

// Small files keep runs fast under the sanitizers; a new file can still hold
// literal runs longer than the longest one an archive describes.
constexpr size_t kMaxSource = 1u << 20;
constexpr size_t kMaxTarget = 96u << 10;

// Reads the input front to back; past its end every read gives zeros.
class Reader {
 public:
  Reader(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  bool done() const { return at_ >= size_; }
  uint32_t byte() { return at_ < size_ ? data_[at_++] : 0; }
  uint32_t word(int bytes) {
    uint32_t v = 0;
    for (int i = 0; i < bytes; ++i) v = v << 8 | byte();
    return v;
  }
  // A place in something `size` bytes long (not 0): from its start, or a
  // few bytes before its end, where the last-bytes rules apply.
  size_t place(size_t size) {
    const uint32_t v = word(3);
    return v & 0x800000 ? size - 1 - std::min<size_t>(size - 1, v & 0x3F) : v % size;
  }
  // A length of at most `left` bytes (not 0): half the time a few bytes
  // short of `left`, so that pieces often end just before something else
  // ends, else up to 32768.
  size_t length(size_t left) {
    const uint32_t b = byte();
    if (b & 0x80) return left - std::min<size_t>(left - 1, b & 7);
    return std::min<size_t>(left, (b << 8 | byte()) + 1);
  }
  const uint8_t* take(size_t& n) {
    n = std::min(n, size_ - std::min(at_, size_));
    const uint8_t* p = data_ + std::min(at_, size_);
    at_ += n;
    return p;
  }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t at_ = 0;
};

uint32_t nextRandom(uint32_t& x) {
  x ^= x << 13;
  x ^= x >> 17;
  x ^= x << 5;
  return x;
}

// Spreads a seed over all its bits, so that seeds one bit apart start
// different sequences (xorshift's first values follow its seed closely).
uint32_t mixSeed(uint32_t h) {
  h ^= h >> 16;
  h *= 0x85EBCA6Bu;
  h ^= h >> 13;
  h *= 0xC2B2AE35u;
  h ^= h >> 16;
  return h | 1;
}

// Random stretches, and text-like, constant and short-period ones, so that
// buckets fill up and repeated blocks occur.
Bytes makeSource(size_t size, uint32_t seed) {
  Bytes out(size);
  uint32_t x = mixSeed(seed);
  for (size_t i = 0; i < size;) {
    const size_t run = std::min(size - i, size_t(1 + nextRandom(x) % 20000));
    const uint32_t kind = nextRandom(x) % 6, period = 1 + nextRandom(x) % 24;
    const uint8_t fill = uint8_t(nextRandom(x));
    for (size_t j = 0; j < run; ++j, ++i) {
      switch (kind) {
        case 0: out[i] = uint8_t('a' + i % 26); break;
        case 1: out[i] = fill; break;
        case 2: out[i] = uint8_t(fill + j % period); break;
        default: out[i] = uint8_t(nextRandom(x)); break;
      }
    }
  }
  return out;
}

// The new file, built by the input's operations.
Bytes makeTarget(Reader& in, const Bytes& source, uint32_t seed) {
  Bytes out;
  uint32_t x = mixSeed(seed ^ 0x5BD1E995u);
  while (!in.done() && out.size() < kMaxTarget) {
    const size_t room = kMaxTarget - out.size();
    switch (in.byte() % 6) {
      case 0: {  // a piece of the old file
        const size_t from = in.place(source.size());
        const size_t length = in.length(source.size() - from);
        out.insert(out.end(), source.begin() + long(from), source.begin() + long(from + length));
        break;
      }
      case 1: {  // a piece of the new file so far, perhaps overlapping its own end
        if (out.empty()) break;
        const size_t from = in.place(out.size());
        const size_t length = std::min(room, in.length(out.size() - from) + in.byte() * 4);
        for (size_t i = 0; i < length; ++i) out.push_back(out[from + i]);
        break;
      }
      case 2: {  // bytes of the input itself
        size_t length = in.byte() + 1;
        const uint8_t* bytes = in.take(length);
        out.insert(out.end(), bytes, bytes + length);
        break;
      }
      case 3:  // one byte repeated
        out.insert(out.end(), in.length(room), uint8_t(in.byte()));
        break;
      case 4:  // random bytes
        for (size_t i = in.length(room); i > 0; --i) out.push_back(uint8_t(nextRandom(x)));
        break;
      default:  // a byte changed
        if (!out.empty()) out[in.place(out.size())] ^= uint8_t(in.byte() | 1);
        break;
    }
  }
  if (out.size() > kMaxTarget) out.resize(kMaxTarget);
  return out;
}

void writeFile(const fs::path& path, const Bytes& bytes) {
  if (!plenvok::test::writeAll(path, bytes)) {
    std::fprintf(stderr, "cannot write %s\n", path.string().c_str());
    std::abort();
  }
}


// The files of one run, in memory where the system allows; removed at exit.
struct WorkFolder {
  WorkFolder() {
    const fs::path base = fs::is_directory("/dev/shm") ? fs::path("/dev/shm") : fs::temp_directory_path();
    path = base / ("plenvok-round-trip-fuzz-" + std::to_string(getpid()));
    fs::create_directories(path);
  }
  ~WorkFolder() {
    std::error_code ignored;
    fs::remove_all(path, ignored);
  }
  fs::path path;
};

const fs::path& workFolder() {
  static const WorkFolder folder;
  return folder.path;
}

void fail(const char* what, size_t sourceSize, size_t targetSize, int engine, int level) {
  std::fprintf(stderr, "round trip failed: %s (source %zu bytes, target %zu bytes, engine %d, level %d)\n", what,
               sourceSize, targetSize, engine, level);
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace plenvok;
  Reader in(data, size);
  const uint8_t engine = uint8_t(in.byte() & 1);
  const uint8_t level = uint8_t(in.byte() % 12);  // 11 stands for every level above 10
  const uint32_t seed = in.word(4);
  const size_t sourceSize = 1 + in.word(3) % (kMaxSource >> (in.byte() % 20));  // mostly small
  const Bytes source = makeSource(sourceSize, seed);
  const Bytes target = makeTarget(in, source, seed);
  if (target.empty()) return 0;  // an empty new file is refused before any work

  const fs::path& dir = workFolder();
  const fs::path oldPath = dir / "old.bin", newPath = dir / "new.bin", patchPath = dir / "patch.pat";
  writeFile(oldPath, source);
  writeFile(newPath, target);

  EncodeJobParams e = test::encodeJobFor(oldPath, newPath, patchPath, engine, level);
  writeField(e.targetVersion, kVersionTextUnits, u"2.0");
  if (PlenvokEncodeMain(&e) != 0) fail("encoding failed", source.size(), target.size(), engine, level);

  const Bytes archive = plenvok::test::readAll(patchPath);
  Bytes rebuilt;
  PatchHeader header{};
  if (decodeInMemory(archive.data(), archive.size(), source.data(), source.size(), rebuilt, header) != 0)
    fail("the archive does not decode", source.size(), target.size(), engine, level);
  if (rebuilt != target) fail("the rebuilt file differs", source.size(), target.size(), engine, level);
  return 0;
}
