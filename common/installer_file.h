// Layout of a self-extracting installer file:
//
//   stub program (S bytes)
//   block header (20 bytes): "BELU", "SFX1", record mode, record size, n
//   settings record (n bytes; n is the record size for modes 160 to 163, else 0)
//   payload: the patch archive, byte for byte, or the archive compressed
//
// The record is an InstallerSettings in the layout of the stub's width: the
// user data, owner window and callback fields are 4 bytes wide for a 32-bit
// stub (5216 bytes in all) and 8 bytes wide for a 64-bit stub (5228 bytes).
// Both the builder (encoder) and the installer program use these helpers.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "installer_settings.h"

namespace plenvok {

inline constexpr uint32_t kInstallerBlockMagic = 0x554C4542;  // "BELU"
inline constexpr uint32_t kInstallerBlockKind = 0x31584653;   // "SFX1"
inline constexpr size_t kInstallerBlockHeaderSize = 20;
inline constexpr size_t kRecordChecksumOffset = 44;

// The payload behind the record. Every installer carries the archive itself
// (kind 0, the record's initial value) unless it was built compressed: then
// the record's payload fields give the kind, the stored length and the
// archive's length (each below 4 GiB), and its patch checksum is still the
// archive's. An LZMA payload is 5 property bytes, then the LZMA stream of the
// archive without end mark. A transport payload is a compressed patch
// (transport_format.h), which restores the archive with the help of the file
// being updated.
inline constexpr uint32_t kPayloadArchive = 0;
inline constexpr uint32_t kPayloadLzma = 0x414D5A4C;       // "LZMA"
inline constexpr uint32_t kPayloadTransport = 0x544C4542;  // "BELT", the transport's own magic
inline constexpr uint64_t kMaxCompressedArchive = 0xFFFFFFFFu;
// The dictionary sizes a builder writes into an LZMA payload: the smallest
// power of two that holds the archive, within these bounds. A payload that
// claims a larger one was not made by a builder.
inline constexpr uint32_t kSmallestLzmaDictionary = 1 << 12;
inline constexpr uint32_t kLargestLzmaDictionary = 1 << 24;

enum class StubWidth : uint32_t { Bits32 = 32, Bits64 = 64 };
inline constexpr StubWidth kNativeStubWidth = sizeof(void*) == 8 ? StubWidth::Bits64 : StubWidth::Bits32;
constexpr size_t recordSizeFor(StubWidth width) {
  return width == StubWidth::Bits32 ? kInstallerSettingsSize32 : kInstallerSettingsSize32 + 12;
}

// The width of a Windows program from its PE header; nullopt if the bytes are
// not an x86 or x64 PE image.
std::optional<StubWidth> stubWidthOf(std::span<const uint8_t> program);

// Where a PE image's own bytes end in its file (headers, sections and a COFF
// symbol table if present): the stub size S of an installer; nullopt if the
// bytes are not a PE image.
std::optional<uint64_t> peImageEnd(std::span<const uint8_t> file);

// A code signature: the certificate table that signing appends to a PE
// file, found through the security entry of the optional header's data
// directories. Signing also rewrites two fields of the headers: the entry
// itself and the image checksum.
struct PeSignature {
  uint64_t tableOffset = 0;  // where the certificate table starts in the file
  uint64_t tableSize = 0;
  size_t checksumField = 0;  // offsets of the two fields signing rewrites
  size_t securityEntry = 0;
};
// The signature fields of a PE image (tableOffset and tableSize 0 when it is
// unsigned); nullopt if the bytes are not a PE image.
std::optional<PeSignature> peSignatureOf(std::span<const uint8_t> file);

// The image checksum a linker writes into a PE file's optional header: the
// 16-bit words of the file summed with end-around carry, plus its length;
// the bytes of the checksum field itself count as zero.
uint32_t peImageChecksum(std::span<const uint8_t> file, size_t checksumField);

// The record's bytes for a stub of the given width, and back. Reading never
// takes the user data, window handle or callback from the bytes: they come
// back null / zero, for the caller to fill in.
std::vector<uint8_t> recordBytes(const InstallerSettings& settings, StubWidth width);
bool recordFromBytes(std::span<const uint8_t> bytes, StubWidth width, InstallerSettings& settings);

// Checksum of a record's bytes, started from the stub checksum, with the
// checksum field itself counted as 0xFFFFFFFF.
uint32_t recordChecksum(std::span<const uint8_t> record, uint32_t stubChecksum);

// Mode-161 scrambling. The key is the length of the installer path in
// UTF-16 units modulo 256: byte 0 becomes the key, bytes 1 .. size-2 are
// XORed with (key + i) & 0xFF, the last byte stays. Unscrambling takes the
// key from byte 0 and gives byte 0 back the record tag's low byte.
uint8_t scrambleKeyFor(const InstallerSettings& settings);
void scrambleRecord(std::span<uint8_t> record, uint8_t key);
void unscrambleRecord(std::span<uint8_t> record);

struct InstallerBlockHeader {
  uint32_t mode = 0;
  uint32_t recordSize = 0;
  uint32_t storedRecordBytes = 0;  // n
};
std::array<uint8_t, kInstallerBlockHeaderSize> blockHeaderBytes(uint32_t mode, uint32_t recordSize);
// False unless the bytes start with "BELU" "SFX1" and n is 0 or the record size.
bool parseBlockHeader(std::span<const uint8_t> bytes, InstallerBlockHeader& header);

}  // namespace plenvok
