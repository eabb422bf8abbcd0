// The search for the longest copy at one target position: the candidates of
// a block index bucket, verified and extended against the file they index.
//
// All positions are byte offsets from the start of their buffer; signed so
// that limits such as `end - 8` stay meaningful for tiny buffers.
#pragma once
#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <optional>

#include "common/block_hash.h"
#include "block_index.h"

namespace plenvok {

// How far ahead of the scan position the engines prefetch index lookups.
inline constexpr int64_t kFarAhead = 16;
inline constexpr int64_t kNearAhead = 6;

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

// How many bytes a and b have in common from their start, at most `most`
// (none when `most` is not positive).
inline int64_t commonLength(const uint8_t* a, const uint8_t* b, int64_t most) {
  static_assert(std::endian::native == std::endian::little, "the first differing byte is the lowest");
  int64_t n = 0;
  for (; n + 8 <= most; n += 8)
    if (const uint64_t diff = load8(a + n) ^ load8(b + n)) return n + std::countr_zero(diff) / 8;
  while (n < most && a[n] == b[n]) ++n;
  return n;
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
    if (!block.startsWith(uint32_t(head))) continue;
    const uint32_t position = block.position();
    if (load8(source + position) != head) continue;
    const int64_t t = q + 8, s = int64_t(position) + 8;
    const int64_t L = best.length;
    if (L > 0 && t + L < limit - 1 && s + L < sourceEnd - 1 && target[t + L] != source[s + L]) continue;
    // Compared up to the byte before the scan limit and the source's last byte.
    const int64_t length = 8 + commonLength(target + t, source + s, std::min(limit - 1 - t, sourceEnd - 1 - s));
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
  // The block at r itself is too close to be copied.
  if (index.onlyOneLike(uint64_t(r), bucket, head)) return best;
  for (TargetBlockIndex::Chain block(index, bucket); !block.done(); block.advance()) {
    const uint32_t position = block.position();
    // Chains ascend: no later block lies far enough back either.
    if (int64_t(position) + 65520 >= r) break;
    if (!block.startsWith(head)) continue;
    const int64_t t = r + 4, u = int64_t(position) + 4;
    const int64_t L = std::max(sourceBest, best.length);
    if (L > 0 && t + L < limit - 1 && u + L < targetEnd - 1 && target[t + L] != target[u + L]) continue;
    // As for the source, and at most 65534 bytes in all.
    const int64_t most = std::min({limit - 1 - t, targetEnd - 1 - u, int64_t(0xFFFE - 4)});
    const int64_t length = 4 + commonLength(target + t, target + u, most);
    if (length > best.length) best = {length, position};
  }
  return best;
}

// Lookups that are known in advance. In data that matches nothing (bytes
// inserted by an edit) a walk looks up every position. Most lookups stop
// at the filters, but in a large file a few in a hundred pass them by
// chance, and each then walks a chain of dozens of blocks, one link at a
// time, waiting for memory at every link. Probing the positions ahead
// together walks those chains in step, so that the waits overlap.
//
// A probe asks whether any block a lookup would examine starts with the
// lookup's leading bytes: when none does, the search finds no copy there.
struct ChainProbe {
  int64_t at;        // the position looked up
  uint32_t bucket;
  uint32_t leading;  // its first 4 bytes
  uint64_t below;    // blocks from this position on are not examined (they lie too close)
};

// The position of the first probe (they ascend) whose chain holds a block,
// below its bound, that starts with its leading bytes; `none` when no
// probe's does.
template <typename Index>
int64_t firstProbeWithCandidate(const Index& index, const ChainProbe* probes, size_t n, int64_t none) {
  constexpr size_t kInStep = 16;
  int64_t first = none;
  for (size_t base = 0; base < n && first == none; base += kInStep) {
    const size_t m = std::min(kInStep, n - base);
    std::optional<typename Index::Chain> chains[kInStep];
    for (size_t i = 0; i < m; ++i) chains[i].emplace(index, probes[base + i].bucket);
    for (size_t walking = m; walking > 0;) {
      walking = 0;
      for (size_t i = 0; i < m; ++i) {
        std::optional<typename Index::Chain>& chain = chains[i];
        if (!chain) continue;
        const ChainProbe& probe = probes[base + i];
        if (chain->done() || chain->position() >= probe.below) {
          chain.reset();
        } else if (chain->startsWith(probe.leading)) {
          first = std::min(first, probe.at);
          chain.reset();
        } else {
          chain->advance();
          ++walking;
        }
      }
    }
  }
  return first;
}

// Hashes the `count` positions of `data` from `from` on and hands each to
// `probe(crc, at)`, a few positions after `prefetch(crc, at)` asked for the
// bucket records the probe reads.
template <typename Hash, typename Prefetch, typename Probe>
inline void hashAhead(const uint8_t* data, int64_t from, int64_t count, Hash hash, Prefetch prefetch, Probe probe) {
  constexpr int64_t kLag = 16;
  uint32_t crcs[kLag];  // of the positions between prefetch and probe
  for (int64_t i = 0; i < count + kLag; ++i) {
    if (const int64_t j = i - kLag; j >= 0) probe(crcs[j % kLag], from + j);
    if (i < count) {
      crcs[i % kLag] = hash(data + from + i);
      prefetch(crcs[i % kLag], from + i);
    }
  }
}

// Adds the probe of `index` at `at` when the lookup passes the filters.
template <typename Index>
inline void addProbe(const Index& index, uint32_t crc, const uint8_t* data, int64_t at, uint64_t below,
                     ChainProbe* probes, size_t& n) {
  const uint32_t bucket = index.bucketOf(crc);
  const uint32_t leading = load4(data);
  if (index.occupied(bucket) && index.mayHold(bucket, leading)) probes[n++] = {at, bucket, leading, below};
}

}  // namespace plenvok
