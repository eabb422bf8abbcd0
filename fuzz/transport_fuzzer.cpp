// libFuzzer target: restoring archives from their transport form.
//
// An input whose first byte is even is a transport of its own, restored
// against the fuzzers' fixed old file: whatever it holds, the restore must
// end in bounded time and memory. One whose first byte is odd is damage to
// one of a few good transports, made at start from archives of the fixed
// old file: a list of (offset, xor) pairs, and a cut when the first byte
// says so. A restore of damaged data that reports success must give back the
// very archive the transport was made from; anything else aborts the run.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <vector>

#include "common/byte_stream.h"
#include "common/text.h"
#include "decoder/source_target.h"
#include "decoder/transport_restore.h"
#include "encoder/plenvok_encode.h"
#include "encoder/transport_coder.h"
#include "fuzz_source.h"
#include "testing/test_files.h"
#include "transport_seeds.h"

namespace {

using namespace plenvok;
using Bytes = std::vector<uint8_t>;

const Bytes& source() {
  static const Bytes bytes = fuzz::fuzzSource();
  return bytes;
}

struct Good {
  Bytes archive, transport;
};

const std::vector<Good>& goodTransports() {
  static const std::vector<Good> good = [] {
    std::vector<Good> all;
    for (const Bytes& archive : fuzz::seedArchives()) {
      Good g{archive, {}};
      if (codeTransport(archive, source(), [&](const uint8_t* p, size_t n) {
            g.transport.insert(g.transport.end(), p, p + n);
            return true;
          }) == kCompressOk)
        all.push_back(std::move(g));
    }
    if (all.empty()) std::abort();
    return all;
  }();
  return good;
}

RestoreResult restore(const Bytes& transport, ArchiveInMemory& out) {
  MemoryStream in(transport.data(), transport.size());
  MemorySource old(source().data(), source().size());
  return restoreArchive(in, transport.size(), old, out);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  if ((data[0] & 1) == 0) {
    ArchiveInMemory out;
    restore(Bytes(data + 1, data + size), out);
    return 0;
  }
  const std::vector<Good>& good = goodTransports();
  const Good& base = good[size > 1 ? data[1] % good.size() : 0];
  Bytes damaged = base.transport;
  size_t at = 2;
  auto offset = [&] {
    const uint32_t v = uint32_t(data[at]) << 16 | uint32_t(data[at + 1]) << 8 | data[at + 2];
    at += 3;
    return v % damaged.size();
  };
  if (data[0] & 2 && at + 3 <= size) damaged.resize(offset());
  while (at + 4 <= size && !damaged.empty()) {
    const size_t where = offset();
    damaged[where] ^= data[at++];
  }
  ArchiveInMemory out;
  if (restore(damaged, out) == kRestoreOk &&
      (out.size() != base.archive.size() || !std::equal(base.archive.begin(), base.archive.end(), out.data()))) {
    std::fprintf(stderr, "a damaged transport was restored as another archive\n");
    std::abort();
  }
  return 0;
}
