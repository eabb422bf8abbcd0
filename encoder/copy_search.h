// The search for the longest copy at one target position: the candidates of
// a block index bucket, verified and extended against the file they index.
//
// All positions are byte offsets from the start of their buffer; signed so
// that limits such as `end - 8` stay meaningful for tiny buffers.
#pragma once
#include <algorithm>
#include <cstdint>
#include <cstring>

#include "common/block_hash.h"
#include "block_index.h"

namespace plenvok {

inline uint64_t load8(const uint8_t* p) {
  uint64_t v;
  std::memcpy(&v, p, 8);
  return v;
}
inline uint32_t load4(const uint8_t* p) {
  uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}

struct CopyFound {
  int64_t length = 0;  // 0: none
  uint32_t position = 0;
};

// Longest copy from the source at target offset q. `limit` is the scan limit
// E (no byte at or beyond E - 1 is compared), `sourceEnd` the source size S.
// Candidates are examined in bucket order; the early test skips a candidate
// whose byte at the current best length differs; ties keep the earlier one.
inline CopyFound searchSource(const SourceBlockIndex& index, uint32_t crc, const uint8_t* target, int64_t q, int64_t limit,
                              const uint8_t* source, int64_t sourceEnd) {
  CopyFound best;
  const uint32_t bucket = index.bucketOf(crc);
  if (!index.occupied(bucket)) return best;
  const uint64_t head = load8(target + q);
  if (!index.mayHold(bucket, uint32_t(head))) return best;
  for (SourceBlockIndex::Chain block(index, bucket); !block.done(); block.advance()) {
    if (block.leading() != uint32_t(head)) continue;
    const uint32_t position = block.position();
    if (load8(source + position) != head) continue;
    int64_t t = q + 8, s = int64_t(position) + 8, length = 8;
    const int64_t L = best.length;
    if (L > 0 && t + L < limit - 1 && s + L < sourceEnd - 1 && target[t + L] != source[s + L]) continue;
    while (t < limit - 8 && s < sourceEnd - 8 && load8(target + t) == load8(source + s)) t += 8, s += 8, length += 8;
    while (t < limit - 4 && s < sourceEnd - 4 && load4(target + t) == load4(source + s)) t += 4, s += 4, length += 4;
    while (t < limit - 1 && s < sourceEnd - 1 && target[t] == source[s]) ++t, ++s, ++length;
    if (length > best.length) best = {length, position};
  }
  return best;
}

// Self copies of the Thalvex engine: candidates from the target's own index
// that lie more than 65520 bytes back, at most 65534 bytes long. `sourceBest`
// is the source copy already found, which a candidate must be able to beat.
inline CopyFound searchTarget(const TargetBlockIndex& index, uint32_t crc, const uint8_t* target, int64_t r, int64_t limit,
                              int64_t targetEnd, int64_t sourceBest) {
  CopyFound best;
  const uint32_t bucket = index.bucketOf(crc);
  if (!index.occupied(bucket)) return best;
  const uint32_t head = load4(target + r);
  if (!index.mayHold(bucket, head)) return best;
  for (TargetBlockIndex::Chain block(index, bucket); !block.done(); block.advance()) {
    const uint32_t position = block.position();
    // Chains ascend: no later block lies far enough back either.
    if (int64_t(position) + 65520 >= r) break;
    if (block.leading() != head) continue;
    int64_t t = r + 4, u = int64_t(position) + 4, length = 4;
    const int64_t L = std::max(sourceBest, best.length);
    if (L > 0 && t + L < limit - 1 && u + L < targetEnd - 1 && target[t + L] != target[u + L]) continue;
    while (t < limit - 8 && u < targetEnd - 8 && length < 0xFFF7 && load8(target + t) == load8(target + u))
      t += 8, u += 8, length += 8;
    while (t < limit - 4 && u < targetEnd - 4 && length < 0xFFFB && load4(target + t) == load4(target + u))
      t += 4, u += 4, length += 4;
    while (t < limit - 1 && u < targetEnd - 1 && length < 0xFFFE && target[t] == target[u]) ++t, ++u, ++length;
    if (length > best.length) best = {length, position};
  }
  return best;
}

}  // namespace plenvok
