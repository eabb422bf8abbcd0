// Little-endian records in memory: writing them, and reading them back with
// every read checked against the end.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace plenvok {

class ByteWriter {
 public:
  void u8(uint8_t v) { bytes_.push_back(v); }
  void u16(uint16_t v) { put(v, 2); }
  void u32(uint32_t v) { put(v, 4); }
  void u64(uint64_t v) { put(v, 8); }
  // A text of at most 65535 bytes: its length (u16), then its bytes.
  void text(const std::string& s) {
    u16(uint16_t(s.size()));
    bytes_.insert(bytes_.end(), s.begin(), s.end());
  }
  std::vector<uint8_t>& bytes() { return bytes_; }

 private:
  void put(uint64_t v, int n) {
    for (int i = 0; i < n; ++i) bytes_.push_back(uint8_t(v >> (8 * i)));
  }
  std::vector<uint8_t> bytes_;
};

// Reads what is there; once past the end everything reads as 0 and ok()
// turns false, so that a parser can check once per record.
class ByteReader {
 public:
  ByteReader(const uint8_t* bytes, size_t size) : bytes_(bytes), size_(size) {}
  uint8_t u8() { return uint8_t(get(1)); }
  uint16_t u16() { return uint16_t(get(2)); }
  uint32_t u32() { return uint32_t(get(4)); }
  uint64_t u64() { return get(8); }
  // A text written by ByteWriter::text, of at most `most` bytes.
  bool text(std::string& out, size_t most) {
    const uint16_t n = u16();
    if (!ok_ || n > most || n > size_ - at_) return ok_ = false;
    out.assign(reinterpret_cast<const char*>(bytes_ + at_), n);
    at_ += n;
    return true;
  }
  size_t offset() const { return at_; }
  size_t left() const { return size_ - at_; }
  bool ok() const { return ok_; }

 private:
  uint64_t get(int n) {
    if (size_t(n) > size_ - at_) {
      at_ = size_;
      ok_ = false;
      return 0;
    }
    uint64_t v = 0;
    for (int i = 0; i < n; ++i) v |= uint64_t(bytes_[at_ + i]) << (8 * i);
    at_ += n;
    return v;
  }
  const uint8_t* bytes_;
  size_t size_;
  size_t at_ = 0;
  bool ok_ = true;
};

}  // namespace plenvok
