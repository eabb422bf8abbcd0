// The patch archive: constants shared by the encoder and the decoder, and
// PatchHeader, the in-memory form of the archive header.
//
// File layout (little-endian unless noted):
//   header words (magic .. reserved word 16), engine byte, two checksums,
//   three scrambled strings (big-endian 16-bit length, then units),
//   headerCheck X, sum word X ^ headerSum, commandCount, literalByteCount,
//   LiteralBytes (masked), then the command streams, each a u32 byte length
//   followed by its bytes: CommandFlags, [CopyKinds], CopyOffsets,
//   LengthHigh, LengthLow, LengthExtra.
#pragma once
#include <cstddef>
#include <cstdint>

#include "plenvok_shared.h"

namespace plenvok {

inline constexpr uint32_t kPatchMagic = 0x554C4542;  // "BELU"
inline constexpr uint32_t kFormatWord1 = 0x00001000;
inline constexpr uint32_t kFormatWord2 = 0x00001100;
inline constexpr uint32_t kFormatWord3 = 0x00001110;
inline constexpr uint32_t kBlockSize = 16;
inline constexpr uint32_t kReservedWord12 = 1;
inline constexpr uint32_t kReservedWord16 = 0x000907E3;

// Highest archive version this decoder reads.
inline constexpr uint32_t kMaxVersionMajor = 2;
inline constexpr uint32_t kMaxVersionMinor = 64;

// Every literal byte is XORed with this byte on the way into and out of the archive.
inline constexpr uint8_t kLiteralMask = 0xA7;

// Command limits.
inline constexpr uint32_t kMaxLiteralRun = 65520;
inline constexpr uint32_t kMaxShortLengthCode = 0xFFF0;  // larger Q is escaped
inline constexpr uint32_t kMaxHeaderStringUnits = 255;

// Results of readPatchHeader (1 and 2 count failed check words).
inline constexpr int kHeaderOk = 0;
inline constexpr int kHeaderNotAnArchive = -2;
inline constexpr int kHeaderNeedsNewerDecoder = 25;

#pragma pack(push, 1)
struct PatchHeader {
  uint32_t versionMajor;
  uint32_t versionMinor;
  uint32_t versionBuild;
  uint8_t engine;  // 0 standard engine, anything else the Thalvex engine
  uint8_t reserved13;
  uint8_t reserved14[2];
  uint32_t reserved16[2];
  int32_t bytesRead;  // the reader's own count of header bytes consumed
  uint32_t blockSize;
  uint32_t sourceSize;
  uint32_t targetSize;
  uint32_t sourceChecksum;
  uint32_t targetChecksum;
  uint32_t reserved48;
  uint32_t reservedWord12;
  uint32_t reservedWord13;
  uint32_t reservedWords1to11[11];
  uint32_t packedVersion;
  uint32_t reservedWords14to16[3];
  uint8_t reserved120[12];
  char16_t sourceVersion[kVersionTextUnits];
  char16_t targetVersion[kVersionTextUnits];
  char16_t sourceFileName[kPathUnits];
};
#pragma pack(pop)

static_assert(sizeof(PatchHeader) == 1020);
static_assert(offsetof(PatchHeader, versionMajor) == 0);
static_assert(offsetof(PatchHeader, versionMinor) == 4);
static_assert(offsetof(PatchHeader, versionBuild) == 8);
static_assert(offsetof(PatchHeader, engine) == 12);
static_assert(offsetof(PatchHeader, reserved13) == 13);
static_assert(offsetof(PatchHeader, reserved16) == 16);
static_assert(offsetof(PatchHeader, bytesRead) == 24);
static_assert(offsetof(PatchHeader, blockSize) == 28);
static_assert(offsetof(PatchHeader, sourceSize) == 32);
static_assert(offsetof(PatchHeader, targetSize) == 36);
static_assert(offsetof(PatchHeader, sourceChecksum) == 40);
static_assert(offsetof(PatchHeader, targetChecksum) == 44);
static_assert(offsetof(PatchHeader, reserved48) == 48);
static_assert(offsetof(PatchHeader, reservedWord12) == 52);
static_assert(offsetof(PatchHeader, reservedWord13) == 56);
static_assert(offsetof(PatchHeader, reservedWords1to11) == 60);
static_assert(offsetof(PatchHeader, packedVersion) == 104);
static_assert(offsetof(PatchHeader, reservedWords14to16) == 108);
static_assert(offsetof(PatchHeader, reserved120) == 120);
static_assert(offsetof(PatchHeader, sourceVersion) == 132);
static_assert(offsetof(PatchHeader, targetVersion) == 196);
static_assert(offsetof(PatchHeader, sourceFileName) == 260);

}  // namespace plenvok
