/*
 * Checksums a file of known size in 1 MiB pieces, starting from the archive's seed and reporting
 * each piece's length to an optional progress callback.
 */
#include "file_checksum.h"

#include <algorithm>
#include <memory>
#include <new>

#include "checksum.h"
#include "platform/binary_file.h"

namespace plenvok {

bool checksumFile(const NativePath& path, uint64_t size, uint32_t& sum, ChecksumProgress progress, void* context) {
  constexpr size_t kPiece = size_t(1) << 20;
  BinaryFile file(4096);
  if (!file.open(path, FileMode::Read)) return false;
  std::unique_ptr<uint8_t[]> buffer(new (std::nothrow) uint8_t[kPiece]);
  if (!buffer) return false;
  sum = kChecksumSeed;
  for (uint64_t left = size; left > 0;) {
    const size_t n = size_t(std::min<uint64_t>(left, kPiece));
    if (file.read(buffer.get(), n) != n) return false;
    sum = adler32Update(sum, buffer.get(), n);
    left -= n;
    if (progress && !progress(context, n)) return false;
  }
  // The file must end exactly at `size`: one more readable byte fails, as does a short read or
  // progress returning false.
  uint8_t more;
  return file.read(&more, 1) == 0;
}

}  // namespace plenvok
