// Where copy commands take their bytes from, and where the target goes.
//
// Both the source and the target being rebuilt are "origins" of copies: a
// copy reads a range of one of them. Files use a read-only mapping of the
// source (falling back to plain reads when the mapping is impossible, such as
// a large file in a 32-bit process) and a buffered append-only target file;
// tests and the fuzzer use memory.
//
// The command loop appends one short range per command, so the calls it
// makes per command (view, reserve, append) are inline and not virtual; the
// virtual functions only run once per buffer of output or on a slow path.
#pragma once
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "common/platform/native_path.h"
#include "common/platform/binary_file.h"
#include "common/platform/file_mapping.h"
#include "common/platform/file_replace.h"

namespace plenvok {

class CopyOrigin {
 public:
  virtual ~CopyOrigin() = default;
  // Bytes available to copies (for the target: bytes appended so far).
  virtual uint64_t size() const = 0;
  // A pointer to [position, position + n) when that whole range can be read in
  // place, else nullptr.
  virtual const uint8_t* view(uint64_t position, size_t n) = 0;
  // Reads up to n bytes at position; fewer at the end. Returns the count.
  virtual size_t readAt(uint64_t position, uint8_t* destination, size_t n) = 0;
};

// The old file: whole in memory (memory, mapped file) or read on demand.
class SourceInput : public CopyOrigin {
 public:
  uint64_t size() const final { return size_; }
  const uint8_t* view(uint64_t position, size_t n) final {
    return data_ && position <= size_ && n <= size_ - position ? data_ + position : nullptr;
  }
  size_t readAt(uint64_t position, uint8_t* destination, size_t n) override;
  // Lets go of the file once nothing more is read from it (so that it can
  // be replaced where an open file cannot be).
  virtual void release() {}

 protected:
  const uint8_t* data_ = nullptr;  // the whole file, or nullptr when it is read on demand
  uint64_t size_ = 0;
};

class MemorySource final : public SourceInput {
 public:
  MemorySource(const uint8_t* data, uint64_t size) {
    data_ = data;
    size_ = size;
  }
};

// Opens a source file; nullptr when it cannot be opened.
std::unique_ptr<SourceInput> openSourceFile(const NativePath& path);

// The checksum (seed 0xFFFFFFFF) of the whole source; false when it cannot
// be read whole.
bool sourceChecksum(SourceInput& source, uint32_t& sum);

// The file being rebuilt: appended to, and read back by copies from itself.
// Appends collect in a buffer; when it has no room left, the subclass makes
// some (the file writes a piece out, the memory target grows).
class TargetOutput : public CopyOrigin {
 public:
  uint64_t size() const final { return handedOn_ + used_; }
  // Bytes still in the buffer can be viewed; a view of them stays valid
  // until an append that needs more room than reserve() made. Bytes handed
  // on can be viewed where the target shows them in place (a mapping of the
  // file), with kShortRun of them readable from the view's start.
  const uint8_t* view(uint64_t position, size_t n) final {
    if (position < handedOn_) {
      const uint64_t reach = std::max<uint64_t>(n, kShortRun);
      return reach <= handedOnViewable_ && position <= handedOnViewable_ - reach ? handedOnBytes_ + position : nullptr;
    }
    if (position - handedOn_ > used_ || n > used_ - (position - handedOn_)) return nullptr;
    return buffer_ + (position - handedOn_);
  }
  size_t readAt(uint64_t position, uint8_t* destination, size_t n) final;

  // Makes room for n more bytes in the buffer; n is at most kMinBuffer.
  void reserve(size_t n) {
    if (n > capacity_ - used_) makeRoom(n);
  }
  void append(const uint8_t* bytes, size_t n) {
    if (n <= capacity_ - used_) {
      std::memcpy(buffer_ + used_, bytes, n);
      used_ += n;
      return;
    }
    appendInPieces(bytes, n);
  }
  // The same for a short run (at most kShortRun bytes) read from where
  // kShortRun bytes may be read: it moves as one block of that size, with no
  // branching on its length. The buffer has kShortRun bytes to spare beyond
  // its capacity for the overshoot, which later appends overwrite.
  void appendShort(const uint8_t* bytes, size_t n) {
    if (n <= capacity_ - used_) {
      std::memcpy(buffer_ + used_, bytes, kShortRun);
      used_ += n;
      return;
    }
    appendInPieces(bytes, n);
  }
  static constexpr size_t kShortRun = 64;

  // Room for n more bytes (at most kMinBuffer) to be written in place, and
  // kShortRun bytes to spare behind them; commit(n) appends what was written.
  uint8_t* appendInPlace(size_t n) {
    reserve(n);
    return buffer_ + used_;
  }
  void commit(size_t n) { used_ += n; }

  // Hands on what is pending; false if any write failed.
  virtual bool finish() = 0;
  // Called once the finished target was found right: it takes its place
  // (a file takes its name). False when it cannot.
  virtual bool keep() { return true; }
  // Throws away everything appended: the target is left empty, as if
  // nothing had been appended.
  virtual void discard() = 0;
  // Checksum (seed 0xFFFFFFFF) of every byte appended; complete after finish().
  uint32_t checksum() const { return checksum_; }

  // Every buffer holds at least this much, so that one chunk of a copy fits.
  static constexpr size_t kMinBuffer = size_t(1) << 16;

 protected:
  // Makes room for at least n more bytes: hands the buffer on or grows it.
  virtual void makeRoom(size_t n) = 0;
  // Reads bytes that were handed on, all below handedOn_.
  virtual size_t readHandedOn(uint64_t position, uint8_t* destination, size_t n) = 0;

  uint8_t* buffer_ = nullptr;
  size_t used_ = 0;        // bytes in the buffer
  size_t capacity_ = 0;    // appends up to here go straight into the buffer (+ kShortRun spare)
  uint64_t handedOn_ = 0;  // bytes before the buffer's first
  const uint8_t* handedOnBytes_ = nullptr;  // those bytes in place, where they can be read there,
  uint64_t handedOnViewable_ = 0;           // up to here (0: none)
  uint32_t checksum_ = 0xFFFFFFFFu;

 private:
  void appendInPieces(const uint8_t* bytes, size_t n);
};

// The target kept in a vector, which serves as the buffer and grows.
class MemoryTarget final : public TargetOutput {
 public:
  explicit MemoryTarget(std::vector<uint8_t>& bytes) : bytes_(bytes) { bytes_.clear(); }
  ~MemoryTarget() override { bytes_.resize(used_); }
  bool finish() override;
  void discard() override;

 private:
  void makeRoom(size_t n) override;
  size_t readHandedOn(uint64_t, uint8_t*, size_t) override { return 0; }

  std::vector<uint8_t>& bytes_;
};

// Where a file target goes once it was found right (plenvok_decode.h's
// TargetRules, as the platform layer takes them).
struct TargetPlacement {
  ExistingFile existing = ExistingFile::Replace;
  const NameFor* backupNames = nullptr;
  PlaceResult result = PlaceResult::Failed;  // set by keep()
  bool tried = false;
  NativePath backup;  // where a replaced file is kept, if it is
};

// The target file is written beside its final name (NAME.part, NAME.part1,
// ...) and takes that name only when keep() is called; otherwise the file
// beside is removed and whatever had the name stays as it was.
//
// The buffer is written out in pieces, each checksummed just before while
// its bytes are still in the cache, but keeps what it wrote until it is full,
// so that copies from the recent target read memory, not the disk. Copies
// from further back read a mapping of the file where the platform allows
// one, else the file itself.
class FileTarget final : public TargetOutput {
 public:
  // Size of one written piece, and of the whole buffer unless more history
  // is asked for and the file cannot be mapped for reading back.
  static constexpr size_t kPiece = size_t(1) << 18;
  static_assert(kPiece >= kMinBuffer);

  ~FileTarget() override;
  // Creates the file beside `path`. `history` asks to keep up to that many
  // written bytes in memory (less if the memory is not there) and announces
  // copies from the target; `expectedSize` lets the file system set space
  // aside as the target grows towards it.
  bool create(const NativePath& path, size_t history = 0, uint64_t expectedSize = 0);
  bool finish() override;
  bool keep() override;
  void discard() override;
  TargetPlacement placement;

 private:
  void makeRoom(size_t n) override;
  size_t readHandedOn(uint64_t position, uint8_t* destination, size_t n) override;
  void writePending();
  void reserveAhead(uint64_t end);

  static constexpr uint64_t kFirstReserve = uint64_t(8) << 20;
  // Written bytes are sent on to the disk in steps of this size.
  static constexpr uint64_t kWritebackStep = uint64_t(4) << 20;

  NewFile file_;
  NativePath finalPath_;
  intptr_t handle_ = -1;
  bool finished_ = false;
  std::unique_ptr<uint8_t[]> storage_;
  size_t storageSize_ = 0;
  size_t written_ = 0;  // the buffer's first bytes, already checksummed and written
  uint64_t expectedSize_ = 0;  // the size the header announces: space is never set aside beyond it
  uint64_t reserved_ = 0;  // bytes of space set aside; what was not written is given back at the end
  bool reserveFailed_ = false;
  uint64_t writtenBack_ = 0;  // bytes sent on to the disk
  // The length of the file's mapping for reading back what was written
  // (copies from far back in the target; handedOnBytes_ points at it), where
  // the platform allows one; else the bytes are read.
  uint64_t readBackSize_ = 0;
  bool failed_ = false;
  bool durable_ = false;
};

}  // namespace plenvok
