/*
 * Unpacks a stored stream on demand and chains such streams as blocks. Plain bytes are copied
 * through a 64 KiB input buffer; LZMA bytes are fed to the LZMA SDK decoder. LzmaReader::open
 * reads the five property bytes and sizes the dictionary, refill tops up the buffer from the
 * ByteStream, and read drains it into the caller's buffer while counting down the stored and
 * unpacked bytes left. BlockReader owns one LzmaReader and reopens it for each block header, so a
 * block must be used to its last stored byte before the next header is read at the same stream
 * position.
 */
#include "lzma_reader.h"

#include <algorithm>
#include <cstdlib>
#include <new>

#include "LzmaDec.h"

namespace plenvok {
namespace {

constexpr size_t kInputSize = 1 << 16;
constexpr uint32_t kSmallestDictionary = 1 << 12;

void* allocate(void*, size_t size) { return std::malloc(size); }
void release(void*, void* address) { std::free(address); }
ISzAlloc allocator{allocate, release};

}  // namespace

// Owns the SDK decoder state; `allocated` records that LzmaDec_Allocate succeeded, so the
// destructor frees the decoder's buffers only when they exist.
struct LzmaReader::Decoder {
  CLzmaDec state;
  bool allocated = false;
  Decoder() { LzmaDec_Construct(&state); }
  ~Decoder() {
    if (allocated) LzmaDec_Free(&state, &allocator);
  }
};

// Both are defaulted here, where Decoder is a complete type, because the unique_ptr that owns it
// needs the full type to delete it.
LzmaReader::LzmaReader() = default;
LzmaReader::~LzmaReader() = default;

LzmaReader::Status LzmaReader::open(ByteStream& in, uint64_t storedSize, uint64_t size, bool lzma,
                                    uint32_t largestDictionary) {
  in_ = &in;
  // An empty stream is stored as nothing at all, coded or not.
  lzma_ = lzma && size > 0;
  storedLeft_ = storedSize;
  left_ = size;
  inAt_ = inEnd_ = 0;
  readAny_ = false;
  decoder_.reset();
  status_ = Status::Damaged;
  input_.reset(new (std::nothrow) uint8_t[kInputSize]);
  if (!input_) return status_ = Status::NoMemory;
  if (!lzma_) {
    // Plain stored bytes are the stream itself, so the two sizes must match; otherwise status
    // stays Damaged and every read returns 0.
    if (storedSize != size) return status_;
    return status_ = Status::Ok;
  }
  uint8_t properties[LZMA_PROPS_SIZE];
  if (storedSize < LZMA_PROPS_SIZE || in.read(properties, sizeof properties) != sizeof properties) return status_;
  storedLeft_ -= LZMA_PROPS_SIZE;
  // Bytes 1 to 4 are the dictionary size, little-endian; byte 0 holds the literal and position
  // bits and is passed on unchanged.
  uint32_t dictionary = properties[1] | properties[2] << 8 | properties[3] << 16 | uint32_t(properties[4]) << 24;
  // Example: size 100 and largestDictionary 1 MiB give enough = min(max(100, 4096), 1 MiB) = 4096,
  // so a header asking for 16 MiB is cut to 4 KiB. The rewritten property bytes make
  // LzmaDec_Allocate reserve only that much.
  const uint64_t enough = std::min<uint64_t>(std::max<uint64_t>(size, kSmallestDictionary), largestDictionary);
  if (dictionary > enough) {
    dictionary = uint32_t(enough);
    for (int i = 0; i < 4; ++i) properties[1 + i] = uint8_t(dictionary >> (8 * i));
  }
  decoder_.reset(new (std::nothrow) Decoder);
  if (!decoder_) return status_ = Status::NoMemory;
  const SRes allocated = LzmaDec_Allocate(&decoder_->state, properties, LZMA_PROPS_SIZE, &allocator);
  // Out of memory is reported apart from damage; any other SDK error leaves Damaged.
  if (allocated == SZ_ERROR_MEM) return status_ = Status::NoMemory;
  if (allocated != SZ_OK) return status_;
  decoder_->allocated = true;
  LzmaDec_Init(&decoder_->state);
  return status_ = Status::Ok;
}

bool LzmaReader::refill() {
  // Buffered bytes are used first. The stream is read again only when the buffer is empty, and
  // never past storedLeft_, so no byte of what follows the stream is taken.
  if (inAt_ < inEnd_) return true;
  if (storedLeft_ == 0) return false;
  const bool first = lzma_ && !readAny_;
  inEnd_ = in_->read(input_.get(), size_t(std::min<uint64_t>(kInputSize, storedLeft_)));
  inAt_ = 0;
  if (inEnd_ == 0) {
    status_ = Status::Damaged;  // the file ends early
    return false;
  }
  // The coded stream's first byte is always 0; anything else is damage.
  if (first && input_[0] != 0) {
    status_ = Status::Damaged;
    return false;
  }
  readAny_ = true;
  storedLeft_ -= inEnd_;
  return true;
}

size_t LzmaReader::read(void* destination, size_t n) {
  uint8_t* out = static_cast<uint8_t*>(destination);
  size_t done = 0;
  // With n capped at left_, a request past the end returns only what remains, and a failed refill
  // inside the cap is damage: the stored bytes ran out before the unpacked ones.
  n = size_t(std::min<uint64_t>(n, left_));
  while (done < n && status_ == Status::Ok) {
    if (!refill()) {
      status_ = Status::Damaged;
      break;
    }
    if (!lzma_) {
      const size_t k = std::min(n - done, inEnd_ - inAt_);
      std::copy_n(input_.get() + inAt_, k, out + done);
      inAt_ += k;
      done += k;
      continue;
    }
    SizeT inDone = inEnd_ - inAt_;
    SizeT outDone = n - done;
    // LZMA_FINISH_END is used only when this call takes every remaining unpacked byte, so the
    // decoder checks that the stream really ends there; earlier calls use LZMA_FINISH_ANY.
    const bool last = uint64_t(outDone) == left_ - done;
    ELzmaStatus state = LZMA_STATUS_NOT_SPECIFIED;
    const SRes result = LzmaDec_DecodeToBuf(&decoder_->state, out + done, &outDone, input_.get() + inAt_, &inDone,
                                            last ? LZMA_FINISH_END : LZMA_FINISH_ANY, &state);
    inAt_ += inDone;
    done += outDone;
    // Damage is an SDK error, an end mark before the requested bytes, or a call that used no input
    // and made no output while input was still buffered, which would otherwise loop for ever.
    if (result != SZ_OK || (state == LZMA_STATUS_FINISHED_WITH_MARK && done < n) ||
        (inDone == 0 && outDone == 0 && inAt_ < inEnd_)) {
      status_ = Status::Damaged;
      break;
    }
  }
  left_ -= done;
  return done;
}

namespace {
// Reads n bytes from either reader and drops them.
template <typename Reader>
bool skipBytes(Reader& reader, uint64_t n) {
  uint8_t scratch[4096];
  while (n > 0) {
    const size_t k = size_t(std::min<uint64_t>(n, sizeof scratch));
    // A short read means the end of the stream or damage; the bytes already dropped stay dropped.
    if (reader.read(scratch, k) != k) return false;
    n -= k;
  }
  return true;
}
}  // namespace

bool LzmaReader::skip(uint64_t n) { return skipBytes(*this, n); }

bool LzmaReader::endedExactly() const {
  // inAt_ == inEnd_ requires that no stored byte is left over in the buffer, so the coded bytes
  // ended with the last unpacked byte.
  return status_ == Status::Ok && left_ == 0 && storedLeft_ == 0 && inAt_ == inEnd_;
}

LzmaReader::Status BlockReader::open(ByteStream& in, uint64_t storedSize, uint64_t size, bool blocks) {
  in_ = &in;
  blocks_ = blocks;
  opened_ = false;
  storedLeft_ = storedSize;
  left_ = size;
  if (!blocks) {
    opened_ = true;
    // In plain mode the whole stream is one member read by block_. Zeroing the outer counters
    // leaves read and endedExactly relying on block_ alone, and no dictionary is needed, hence 0.
    status_ = block_.open(in, storedSize, size, false, 0);
    storedLeft_ = left_ = 0;
    return status_;
  }
  status_ = LzmaReader::Status::Ok;
  // The first block now, so that a stream that starts wrong fails at once.
  if (size > 0 && !nextBlock()) return status_;
  if (size == 0 && storedSize != 0) status_ = LzmaReader::Status::Damaged;
  return status_;
}

// Opens the next block; its sizes are checked against what is left of the
// stream before anything is allocated for it.
bool BlockReader::nextBlock() {
  uint8_t header[kBlockHeaderSize];
  // There is no seek: the header is read where the previous block's stored bytes ended, which read
  // makes sure of by checking endedExactly first.
  if (storedLeft_ < kBlockHeaderSize || in_->read(header, sizeof header) != sizeof header) {
    status_ = LzmaReader::Status::Damaged;
    return false;
  }
  const uint32_t stored = uint32_t(header[0]) | uint32_t(header[1]) << 8 | uint32_t(header[2]) << 16 |
                          uint32_t(header[3]) << 24;
  const uint32_t size = uint32_t(header[4]) | uint32_t(header[5]) << 8 | uint32_t(header[6]) << 16 |
                        uint32_t(header[7]) << 24;
  storedLeft_ -= kBlockHeaderSize;
  // Each bound is checked after the header is taken off. With storedLeft_ 20 the header leaves 12,
  // so a block claiming 13 stored bytes is rejected before anything is allocated.
  if (size == 0 || size > kLargestBlock || size > left_ || stored > storedLeft_) {
    status_ = LzmaReader::Status::Damaged;
    return false;
  }
  storedLeft_ -= stored;
  left_ -= size;
  opened_ = true;
  // The block's own size is passed as its dictionary limit, so no block's dictionary exceeds
  // kLargestBlock.
  status_ = block_.open(*in_, stored, size, true, size);
  return status_ == LzmaReader::Status::Ok;
}

size_t BlockReader::read(void* destination, size_t n) {
  uint8_t* out = static_cast<uint8_t*>(destination);
  size_t done = 0;
  while (done < n && status_ == LzmaReader::Status::Ok) {
    if (block_.left() == 0) {
      // The finished block must have used exactly its stored bytes; otherwise the next header
      // would be read from the wrong place.
      if (!block_.endedExactly()) {
        status_ = LzmaReader::Status::Damaged;
        break;
      }
      // left_ == 0 means no block follows, so the loop ends with fewer bytes than asked.
      if (left_ == 0 || !nextBlock()) break;
    }
    const size_t got = block_.read(out + done, n - done);
    done += got;
    if (block_.status() != LzmaReader::Status::Ok) status_ = block_.status();
  }
  return done;
}

bool BlockReader::skip(uint64_t n) { return skipBytes(*this, n); }

bool BlockReader::endedExactly() const {
  // With status Ok, opened_ is false only for an empty blocked stream, where there is no block to
  // check.
  return status_ == LzmaReader::Status::Ok && left_ == 0 && storedLeft_ == 0 && (!opened_ || block_.endedExactly());
}

}  // namespace plenvok
