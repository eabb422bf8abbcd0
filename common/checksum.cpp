#include "checksum.h"

#include <cstddef>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>

#include "cpu_features.h"
#define PLENVOK_X86 1
#endif

namespace plenvok {
namespace {

constexpr uint32_t kModulus = 65521;
// Largest n with 255 n (n + 1) / 2 + (n + 1) (kModulus - 1) < 2^32: how many
// bytes the 32-bit sums can take between two reductions.
constexpr size_t kMaxRun = 5552;

uint32_t pack(uint32_t a, uint32_t b) { return (b << 16) | a; }

void scalarRun(uint32_t& a, uint32_t& b, const uint8_t* p, size_t n) {
  while (n >= 16) {
    for (int i = 0; i < 16; ++i) {
      a += p[i];
      b += a;
    }
    p += 16;
    n -= 16;
  }
  while (n--) {
    a += *p++;
    b += a;
  }
}

#if PLENVOK_X86
// 32 bytes per step: _mm256_sad_epu8 gives the plain byte sum, and
// _mm256_maddubs_epi16 with the weights 32..1 gives each byte's share of the
// second sum within its step. Every earlier step's byte sum counts another 32
// times for each later step; those are collected in `prefix`.
__attribute__((target("avx2"))) void avx2Run(uint32_t& a, uint32_t& b, const uint8_t* p, size_t n) {
  const __m256i weights = _mm256_setr_epi8(32, 31, 30, 29, 28, 27, 26, 25, 24, 23, 22, 21, 20, 19, 18, 17,
                                           16, 15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1);
  const __m256i ones = _mm256_set1_epi16(1);
  const __m256i zero = _mm256_setzero_si256();
  const size_t steps = n / 32;
  __m256i sum = zero, prefix = zero, weighted = zero;
  for (size_t i = 0; i < steps; ++i) {
    const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 32 * i));
    prefix = _mm256_add_epi32(prefix, sum);
    sum = _mm256_add_epi32(sum, _mm256_sad_epu8(v, zero));
    weighted = _mm256_add_epi32(weighted, _mm256_madd_epi16(_mm256_maddubs_epi16(v, weights), ones));
  }
  alignas(32) uint32_t s[8], q[8], w[8];
  _mm256_store_si256(reinterpret_cast<__m256i*>(s), sum);
  _mm256_store_si256(reinterpret_cast<__m256i*>(q), prefix);
  _mm256_store_si256(reinterpret_cast<__m256i*>(w), weighted);
  uint64_t byteSum = 0, prefixSum = 0, weightedSum = 0;
  for (int i = 0; i < 8; ++i) {
    byteSum += s[i];
    prefixSum += q[i];
    weightedSum += w[i];
  }
  const uint64_t done = steps * 32;
  const uint64_t newB = b + done * a + 32 * prefixSum + weightedSum;
  a = static_cast<uint32_t>((a + byteSum) % kModulus);
  b = static_cast<uint32_t>(newB % kModulus);
  scalarRun(a, b, p + done, n - done);
}
#endif

template <typename Run>
uint32_t update(uint32_t running, const void* data, uint64_t length, Run run) {
  if (data == nullptr) return 1;
  uint32_t a = (running & 0xFFFFu) % kModulus;
  uint32_t b = (running >> 16) % kModulus;
  const auto* p = static_cast<const uint8_t*>(data);
  while (length > 0) {
    const size_t n = length < kMaxRun ? static_cast<size_t>(length) : kMaxRun;
    run(a, b, p, n);
    a %= kModulus;
    b %= kModulus;
    p += n;
    length -= n;
  }
  return pack(a, b);
}

}  // namespace

uint32_t adler32Append(uint32_t running, uint32_t partSum, uint64_t partLength) {
  // Over n bytes d[0..n-1] from (a, b): a + sum d[i], b + n a + sum (n - i) d[i];
  // from (0, 0) the part's own checksum holds exactly the two sums.
  const uint64_t a = (running & 0xFFFFu) % kModulus;
  const uint64_t b = (running >> 16) % kModulus;
  const uint64_t partA = (partSum & 0xFFFFu) % kModulus;
  const uint64_t partB = (partSum >> 16) % kModulus;
  const uint64_t newA = (a + partA) % kModulus;
  const uint64_t newB = (b + (partLength % kModulus) * a + partB) % kModulus;
  return pack(static_cast<uint32_t>(newA), static_cast<uint32_t>(newB));
}

uint32_t adler32UpdatePortable(uint32_t running, const void* data, uint64_t length) {
  return update(running, data, length, scalarRun);
}

uint32_t adler32Update(uint32_t running, const void* data, uint64_t length) {
#if PLENVOK_X86
  if (cpuHasAvx2()) return update(running, data, length, avx2Run);
#endif
  return update(running, data, length, scalarRun);
}

}  // namespace plenvok
