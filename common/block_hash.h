// CRC-32C key of a 16-byte block, used by the encoder's block indexes.
//
// Castagnoli polynomial (reflected 0x82F63B78), initial value 0xFFFFFFFF, final
// complement, taken over the block as four little-endian 32-bit words; that is
// the same value as the byte-wise CRC-32C of the 16 bytes.
#pragma once
#include <cstdint>
#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define PLENVOK_HAVE_CRC32C_INSTRUCTION 1
#endif

namespace plenvok {

// Byte-wise table version: the reference, and the fallback on processors
// without the instruction.
uint32_t blockHashPortable(const uint8_t* block16);

bool blockHashInstructionAvailable();

#if PLENVOK_HAVE_CRC32C_INSTRUCTION
// The processor's CRC-32C instruction; callers check
// blockHashInstructionAvailable() first. Hot loops may be compiled with the
// same target attribute so that this inlines.
__attribute__((target("sse4.2"))) inline uint32_t blockHashInstruction(const uint8_t* block16) {
#if defined(__x86_64__)
  // Eight bytes per instruction: the same value as four 32-bit steps, in
  // half the instructions and half the latency.
  uint64_t w[2];
  std::memcpy(w, block16, 16);
  uint64_t crc = 0xFFFFFFFFu;
  crc = _mm_crc32_u64(crc, w[0]);
  crc = _mm_crc32_u64(crc, w[1]);
  return ~uint32_t(crc);
#else
  uint32_t w[4];
  std::memcpy(w, block16, 16);
  uint32_t crc = 0xFFFFFFFFu;
  crc = _mm_crc32_u32(crc, w[0]);
  crc = _mm_crc32_u32(crc, w[1]);
  crc = _mm_crc32_u32(crc, w[2]);
  crc = _mm_crc32_u32(crc, w[3]);
  return ~crc;
#endif
}
#endif

// Picks the fastest available form.
uint32_t blockHash(const uint8_t* block16);

// The two forms as function objects, for hot loops written once and
// compiled for each form.
struct PortableHash {
  uint32_t operator()(const uint8_t* block16) const { return blockHashPortable(block16); }
};
#if PLENVOK_HAVE_CRC32C_INSTRUCTION
struct InstructionHash {
  __attribute__((target("sse4.2"))) uint32_t operator()(const uint8_t* block16) const {
    return blockHashInstruction(block16);
  }
};
#endif

}  // namespace plenvok
