// Reading a stream stored as LZMA blocks one after another: each block its
// stored size and its unpacked size (two little-endian u32), then that many
// stored bytes, an LZMA payload (payload_unpacker.h) of that many bytes.
// Blocks are coded apart (on several threads) and read here as one stream;
// or, not coded, the stream as it is. A patch set's members and table are
// read so.
#pragma once
#include <cstddef>
#include <cstdint>

#include "byte_stream.h"
#include "payload_unpacker.h"

namespace plenvok {

inline constexpr uint32_t kLargestBlock = uint32_t(16) << 20;  // unpacked
inline constexpr size_t kBlockHeaderSize = 8;

class BlockReader {
 public:
  enum class Status { Ok, Damaged, NoMemory };

  // Starts on the `storedSize` bytes at the current position of `in`, which
  // unpack to `size` bytes: blocks, or with `blocks` false the bytes as they
  // are (then the two sizes are equal).
  Status open(ByteStream& in, uint64_t storedSize, uint64_t size, bool blocks);
  // Up to n bytes; fewer only at the end of the stream or on damage.
  size_t read(void* destination, size_t n);
  // Skips n bytes; false on damage or past the end.
  bool skip(uint64_t n);
  Status status() const { return status_; }
  // After the last byte was read: whether the stored bytes ended with it.
  bool endedExactly() const;

 private:
  bool nextBlock();
  size_t readPlain(uint8_t* destination, size_t n);

  ByteStream* in_ = nullptr;
  bool blocks_ = false;
  PayloadReader block_;
  int64_t next_ = 0;          // where the next block's sizes are
  uint64_t blockLeft_ = 0;    // bytes of the current block not read yet
  Status status_ = Status::Damaged;
  uint64_t storedLeft_ = 0;   // behind the current block (plain: of the stream)
  uint64_t left_ = 0;         // behind the current block (plain: of the stream)
};

}  // namespace plenvok
