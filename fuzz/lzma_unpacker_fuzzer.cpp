// libFuzzer target: restoring a compressed installer payload. The input's
// first four bytes give the archive length it claims to restore (up to
// 1 MiB); the rest is the payload. Each input is restored whole and as far
// as an installer's head check goes.
#include <cstddef>
#include <cstdint>

#include "common/byte_stream.h"
#include "common/installer_image.h"
#include "common/payload_unpacker.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace plenvok;
  if (size < 4) return 0;
  const uint64_t archiveSize = (data[0] | data[1] << 8 | data[2] << 16 | uint32_t(data[3]) << 24) & 0xFFFFF;
  uint64_t restored = 0;
  for (const uint64_t upTo : {archiveSize, uint64_t(kArchiveHeadBytes)}) {
    MemoryStream payload(data + 4, size - 4);
    unpackPayload(
        payload, size - 4, archiveSize,
        [&](const uint8_t*, size_t n) {
          restored += n;
          return true;
        },
        upTo);
  }
  if (restored > 2 * archiveSize) __builtin_trap();  // never more than asked for
  return 0;
}
