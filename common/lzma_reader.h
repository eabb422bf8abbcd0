// Reading a stream that was stored LZMA-coded (5 property bytes, then the
// coded bytes without end mark) or plain, piece by piece as the reader asks;
// and a stream stored as such LZMA blocks one after another (BlockReader):
// a patch set's members are read so, one after another.
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>

#include "byte_stream.h"

namespace plenvok {

class LzmaReader {
 public:
  LzmaReader();
  ~LzmaReader();
  LzmaReader(const LzmaReader&) = delete;
  LzmaReader& operator=(const LzmaReader&) = delete;

  enum class Status { Ok, Damaged, NoMemory };

  // Starts reading the `storedSize` bytes at the current position of `in`,
  // which unpack to `size` bytes. The dictionary is never larger than the
  // stream (nothing reaches back further) nor than `largestDictionary`.
  Status open(ByteStream& in, uint64_t storedSize, uint64_t size, bool lzma, uint32_t largestDictionary);

  // Up to n bytes; fewer only at the end of the stream or on damage.
  size_t read(void* destination, size_t n);
  // Skips n bytes; false on damage or past the end.
  bool skip(uint64_t n);

  Status status() const { return status_; }
  uint64_t left() const { return left_; }
  // After the last byte was read: whether the stored bytes ended exactly with
  // the stream.
  bool endedExactly() const;

 private:
  bool refill();

  struct Decoder;
  std::unique_ptr<Decoder> decoder_;
  ByteStream* in_ = nullptr;
  bool lzma_ = false;
  Status status_ = Status::Damaged;
  uint64_t storedLeft_ = 0;
  uint64_t left_ = 0;
  std::unique_ptr<uint8_t[]> input_;
  size_t inAt_ = 0, inEnd_ = 0;
  bool readAny_ = false;
};

// A stream stored as blocks, each its stored size and its unpacked size (two
// little-endian u32), then that many stored bytes: an LZMA stream of that
// many bytes. Blocks are coded apart (on several threads), and read here one
// after another as one stream; or, not coded, the stream as it is.
inline constexpr uint32_t kLargestBlock = uint32_t(16) << 20;  // unpacked
inline constexpr size_t kBlockHeaderSize = 8;

class BlockReader {
 public:
  LzmaReader::Status open(ByteStream& in, uint64_t storedSize, uint64_t size, bool blocks);
  size_t read(void* destination, size_t n);
  bool skip(uint64_t n);
  LzmaReader::Status status() const { return status_; }
  // After the last byte was read: whether the stored bytes ended with it.
  bool endedExactly() const;

 private:
  bool nextBlock();

  ByteStream* in_ = nullptr;
  bool blocks_ = false;
  bool opened_ = false;  // a block (or the plain stream) is being read
  LzmaReader block_;
  LzmaReader::Status status_ = LzmaReader::Status::Damaged;
  uint64_t storedLeft_ = 0;  // behind the current block
  uint64_t left_ = 0;        // behind the current block
};

}  // namespace plenvok
