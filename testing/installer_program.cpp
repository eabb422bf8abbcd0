/*
 * Builds a 0x400-byte program image in memory. The headers up to 0x200 are zeroed and carry the
 * DOS and PE signatures and one section header, and the section is filled with 0xCC. The image
 * checksum is computed last, over the finished bytes.
 */
#include "installer_program.h"

#include <algorithm>
#include <cstring>

namespace plenvok::test {
namespace {

void put32(Bytes& b, size_t at, uint32_t v) { std::memcpy(b.data() + at, &v, 4); }
void put16(Bytes& b, size_t at, uint16_t v) { std::memcpy(b.data() + at, &v, 2); }

}  // namespace

Bytes fakeInstallerProgram(StubWidth width) {
  Bytes pe(0x400, 0xCC);
  std::fill(pe.begin(), pe.begin() + 0x200, 0);
  pe[0] = 'M';
  pe[1] = 'Z';
  // The pointer at 0x3C leads to the PE signature at 0x40; the COFF header follows it at 0x44.
  put32(pe, 0x3C, 0x40);
  std::memcpy(pe.data() + 0x40, "PE\0\0", 4);
  const size_t coff = 0x44;
  const bool wide = width == StubWidth::Bits64;
  put16(pe, coff, wide ? 0x8664 : 0x014C);
  put16(pe, coff + 2, 1);
  const uint16_t optionalSize = wide ? 240 : 224;
  put16(pe, coff + 16, optionalSize);
  put16(pe, coff + 20, wide ? 0x20B : 0x10B);     // optional header magic
  // The data-directory count sits at a different offset in the two optional-header layouts.
  put32(pe, coff + 20 + (wide ? 108 : 92), 16);  // number of data directories
  put32(pe, coff + 20 + 60, 0x200);              // SizeOfHeaders
  const size_t section = coff + 20 + optionalSize;
  put32(pe, section + 16, 0x200);  // SizeOfRawData
  put32(pe, section + 20, 0x200);  // PointerToRawData
  // Written after every other field because the checksum covers them; the field's own offset is
  // passed along.
  put32(pe, coff + 20 + 64, peImageChecksum(pe, coff + 20 + 64));  // as linkers write it
  return pe;
}

}  // namespace plenvok::test
