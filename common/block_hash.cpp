/*
 * Computes the CRC-32C key of a 16-byte block with a byte-wise table, or with the processor
 * instruction on x86 builds whose processor reports SSE4.2; blockHash chooses at each call.
 */
#include "block_hash.h"

#include <array>

#include "cpu_features.h"

namespace plenvok {
namespace {

constexpr std::array<uint32_t, 256> makeTable() {
  std::array<uint32_t, 256> table{};
  for (uint32_t i = 0; i < 256; ++i) {
    uint32_t c = i;
    for (int k = 0; k < 8; ++k) c = (c & 1) ? (c >> 1) ^ 0x82F63B78u : c >> 1;
    table[i] = c;
  }
  return table;
}

constexpr auto kTable = makeTable();

}  // namespace

uint32_t blockHashPortable(const uint8_t* block16) {
  uint32_t crc = 0xFFFFFFFFu;
  // Reflected form: the low byte of crc xor the data byte picks the table entry, and the rest of
  // crc shifts down eight bits.
  for (int i = 0; i < 16; ++i) crc = kTable[(crc ^ block16[i]) & 0xFF] ^ (crc >> 8);
  return ~crc;
}

bool blockHashInstructionAvailable() {
#if PLENVOK_HAVE_CRC32C_INSTRUCTION
  return cpuHasSse42();
#else
  return false;
#endif
}

uint32_t blockHash(const uint8_t* block16) {
#if PLENVOK_HAVE_CRC32C_INSTRUCTION
  if (blockHashInstructionAvailable()) return blockHashInstruction(block16);
#endif
  return blockHashPortable(block16);
}

}  // namespace plenvok
