/*
 * Reads and writes the parts of a self-extracting installer file around its settings record. The
 * PE helpers work on a byte span holding the stub's headers: findPeHeaders checks the MZ and PE
 * signatures and gives the COFF header offset that stubWidthOf, peImageEnd and peSignatureOf build
 * on. recordBytes and recordFromBytes convert between the in-memory InstallerSettings and the
 * stored layout of either stub width. They copy the head and tail as they are and write or drop
 * the three pointer-sized fields between them. The checksum, scrambling and block header helpers
 * work on those stored bytes.
 */
#include "installer_file.h"

#include <algorithm>
#include <cstring>

#include "checksum.h"
#include "text.h"

namespace plenvok {
namespace {

// Little-endian reads with no range check: callers must keep at + 1 (or at + 3) inside b.
uint32_t readU16(std::span<const uint8_t> b, size_t at) { return b[at] | (b[at + 1] << 8); }
uint32_t readU32(std::span<const uint8_t> b, size_t at) {
  // The top byte is widened first because a byte of 0x80 or more shifted left by 24 as an int
  // would overflow.
  return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (uint32_t(b[at + 3]) << 24);
}
// Writes the low `width` bytes, lowest first: 0x0102 with width 4 gives 02 01 00 00.
void writeLE(uint8_t* out, uint64_t value, size_t width) {
  for (size_t i = 0; i < width; ++i) out[i] = uint8_t(value >> (8 * i));
}

// The record is the same in both widths up to the user data field and again
// from the gradient start colour on; in between lie the three pointer-sized fields.
constexpr size_t kHeadBytes = offsetof(InstallerSettings, userData);
constexpr size_t kTailStart = offsetof(InstallerSettings, gradientStartColour);
// In the 32-bit build the tail starts at 108 and holds 5216 - 108 = 5108 bytes; in the 64-bit
// build it is 5228 - 120, also 5108. A record is then 96 + 12 + 5108 = 5216 bytes, or 96 + 24 +
// 5108 = 5228.
constexpr size_t kTailBytes = sizeof(InstallerSettings) - kTailStart;
static_assert(kHeadBytes == 96);
constexpr size_t pointerBytes(StubWidth width) { return width == StubWidth::Bits32 ? 4 : 8; }

struct PeHeaders {
  size_t coff = 0;  // offset of the COFF file header
};

std::optional<PeHeaders> findPeHeaders(std::span<const uint8_t> file) {
  // 0x40 bytes are needed to read the PE header offset stored at 0x3C.
  if (file.size() < 0x40 || file[0] != 'M' || file[1] != 'Z') return std::nullopt;
  const size_t pe = readU32(file, 0x3C);
  // 24 bytes must follow: the 4-byte signature and the 20-byte COFF header.
  if (pe > file.size() || file.size() - pe < 24 || std::memcmp(file.data() + pe, "PE\0\0", 4) != 0)
    return std::nullopt;
  return PeHeaders{pe + 4};
}

}  // namespace

std::optional<StubWidth> stubWidthOf(std::span<const uint8_t> program) {
  const auto pe = findPeHeaders(program);
  if (!pe) return std::nullopt;
  // The COFF header's first field names the machine.
  switch (readU16(program, pe->coff)) {
    case 0x014C: return StubWidth::Bits32;
    case 0x8664: return StubWidth::Bits64;
    default: return std::nullopt;
  }
}

std::optional<uint64_t> peImageEnd(std::span<const uint8_t> file) {
  const auto pe = findPeHeaders(file);
  if (!pe) return std::nullopt;
  const size_t coff = pe->coff;
  const uint32_t sections = readU16(file, coff + 2);
  const uint32_t symbolTable = readU32(file, coff + 8);
  const uint32_t symbols = readU32(file, coff + 12);
  const size_t optional = coff + 20;
  const size_t optionalSize = readU16(file, coff + 16);
  const size_t sectionTable = optional + optionalSize;
  // At least 64 optional-header bytes are needed to read SizeOfHeaders at offset 60, and each
  // section header is 40 bytes.
  if (optionalSize < 64 || sectionTable + uint64_t(sections) * 40 > file.size()) return std::nullopt;
  uint64_t end = readU32(file, optional + 60);  // SizeOfHeaders
  for (uint32_t s = 0; s < sections; ++s) {
    const size_t h = sectionTable + s * 40;
    const uint32_t rawSize = readU32(file, h + 16);
    const uint32_t rawAt = readU32(file, h + 20);
    // A section at 0x400 with 0x200 raw bytes makes the end at least 0x600; sections with no raw
    // data are skipped.
    if (rawSize) end = std::max<uint64_t>(end, uint64_t(rawAt) + rawSize);
  }
  if (symbolTable) {  // COFF symbols, then the string table that starts with its own size
    // Each symbol is 18 bytes, and the string table's leading size counts its own 4 bytes. Symbols
    // at 0x1000, 10 of them, put the strings at 0x10B4, and an empty table ends the image at
    // 0x10B8.
    const uint64_t strings = uint64_t(symbolTable) + uint64_t(symbols) * 18;
    if (strings + 4 > file.size()) return std::nullopt;
    end = std::max<uint64_t>(end, strings + readU32(file, strings));
  }
  return end;
}

std::optional<PeSignature> peSignatureOf(std::span<const uint8_t> file) {
  const auto pe = findPeHeaders(file);
  if (!pe) return std::nullopt;
  const size_t optional = pe->coff + 20;
  const size_t optionalSize = readU16(file, pe->coff + 16);
  if (optional + optionalSize > file.size() || optionalSize < 2) return std::nullopt;
  const bool wide = readU16(file, optional) == 0x20B;  // PE32+
  // PE32+ data directories start 16 bytes later because its image base and stack fields are 8
  // bytes wide.
  const size_t directories = optional + (wide ? 112 : 96);
  // The number of directory entries stands just before them.
  const size_t directoryCount = directories <= optional + optionalSize ? readU32(file, directories - 4) : 0;
  PeSignature signature;
  signature.checksumField = optional + 64;
  // The security entry is directory 4 (8 bytes each), so at least five directories are needed.
  signature.securityEntry = directories + 4 * 8;
  if (directoryCount <= 4 || signature.securityEntry + 8 > optional + optionalSize) {
    signature.securityEntry = 0;  // no such entry: never signed
    return signature;
  }
  signature.tableOffset = readU32(file, signature.securityEntry);  // a file offset, unlike the other entries
  signature.tableSize = readU32(file, signature.securityEntry + 4);
  // A zero size means unsigned, so callers can test tableOffset alone.
  if (signature.tableSize == 0) signature.tableOffset = 0;
  return signature;
}

uint32_t peImageChecksum(std::span<const uint8_t> file, size_t checksumField) {
  uint64_t sum = 0;
  for (size_t i = 0; i < file.size(); i += 2) {
    if (i >= checksumField && i < checksumField + 4) continue;
    sum += file[i] | (i + 1 < file.size() ? file[i + 1] << 8 : 0);
    // The carry is folded back in after each word: 0xFFFF + 0x0002 gives 0x10001, which folds to
    // 0x0002.
    sum = (sum & 0xFFFF) + (sum >> 16);
  }
  sum = (sum & 0xFFFF) + (sum >> 16);
  return static_cast<uint32_t>(sum + file.size());
}

std::vector<uint8_t> recordBytes(const InstallerSettings& settings, StubWidth width) {
  std::vector<uint8_t> out(recordSizeFor(width));
  const auto* in = reinterpret_cast<const uint8_t*>(&settings);
  std::memcpy(out.data(), in, kHeadBytes);
  const size_t p = pointerBytes(width);
  writeLE(out.data() + kHeadBytes, settings.userData, p);
  // The values are cut to p bytes, so a 32-bit record keeps only their low halves.
  writeLE(out.data() + kHeadBytes + p, reinterpret_cast<uintptr_t>(settings.ownerWindow), p);
  writeLE(out.data() + kHeadBytes + 2 * p, reinterpret_cast<uintptr_t>(settings.progressCallback), p);
  std::memcpy(out.data() + kHeadBytes + 3 * p, in + kTailStart, kTailBytes);
  return out;
}

bool recordFromBytes(std::span<const uint8_t> bytes, StubWidth width, InstallerSettings& settings) {
  // The size must match the width exactly: 5216 or 5228 bytes.
  if (bytes.size() != recordSizeFor(width)) return false;
  auto* out = reinterpret_cast<uint8_t*>(&settings);
  std::memcpy(out, bytes.data(), kHeadBytes);
  // The user data, the window handle and the callback belong to the process
  // that runs the job: whatever a file holds there is never taken, so that
  // nothing can call a pointer that came from a file.
  settings.userData = 0;
  settings.ownerWindow = nullptr;
  settings.progressCallback = nullptr;
  // The stored tail lies after this width's pointer fields and goes to the struct's own tail
  // offset.
  std::memcpy(out + kTailStart, bytes.data() + kHeadBytes + 3 * pointerBytes(width), kTailBytes);
  return true;
}

uint32_t recordChecksum(std::span<const uint8_t> record, uint32_t stubChecksum) {
  // A record too short to hold the checksum field is summed whole.
  if (record.size() < kRecordChecksumOffset + 4) return adler32Update(stubChecksum, record.data(), record.size());
  const uint8_t blank[4] = {0xFF, 0xFF, 0xFF, 0xFF};
  uint32_t sum = adler32Update(stubChecksum, record.data(), kRecordChecksumOffset);
  sum = adler32Update(sum, blank, 4);
  const size_t rest = kRecordChecksumOffset + 4;
  return adler32Update(sum, record.data() + rest, record.size() - rest);
}

uint8_t scrambleKeyFor(const InstallerSettings& settings) {
  // A path length of 300 units gives the key 44.
  return static_cast<uint8_t>(fieldLength(settings.installerPath, kPathUnits) & 0xFF);
}

void scrambleRecord(std::span<uint8_t> record, uint8_t key) {
  if (record.empty()) return;
  record[0] = key;
  // The last byte is left as it is. XOR undoes itself, so unscrambleRecord runs the same loop;
  // with key 44, byte 255 is XORed with (44 + 255) & 0xFF = 43.
  for (size_t i = 1; i + 1 < record.size(); ++i) record[i] ^= static_cast<uint8_t>((key + i) & 0xFF);
}

void unscrambleRecord(std::span<uint8_t> record) {
  if (record.empty()) return;
  const uint8_t key = record[0];
  for (size_t i = 1; i + 1 < record.size(); ++i) record[i] ^= static_cast<uint8_t>((key + i) & 0xFF);
  // Byte 0 held the key, so it gets back the value it has when recordTag is kInstallerRecordTag.
  record[0] = static_cast<uint8_t>(kInstallerRecordTag & 0xFF);
}

std::array<uint8_t, kInstallerBlockHeaderSize> blockHeaderBytes(uint32_t mode, uint32_t recordSize) {
  std::array<uint8_t, kInstallerBlockHeaderSize> out{};
  writeLE(out.data(), kInstallerBlockMagic, 4);
  writeLE(out.data() + 4, kInstallerBlockKind, 4);
  writeLE(out.data() + 8, mode, 4);
  writeLE(out.data() + 12, recordSize, 4);
  // n is the record size only for modes that reserve room for the record; otherwise it is 0.
  writeLE(out.data() + 16, recordModeReservesRecord(mode) ? recordSize : 0, 4);
  return out;
}

bool parseBlockHeader(std::span<const uint8_t> bytes, InstallerBlockHeader& header) {
  if (bytes.size() < kInstallerBlockHeaderSize) return false;
  if (readU32(bytes, 0) != kInstallerBlockMagic || readU32(bytes, 4) != kInstallerBlockKind) return false;
  header.mode = readU32(bytes, 8);
  header.recordSize = readU32(bytes, 12);
  header.storedRecordBytes = readU32(bytes, 16);
  // The mode is not checked here.
  return header.storedRecordBytes == 0 || header.storedRecordBytes == header.recordSize;
}

}  // namespace plenvok
