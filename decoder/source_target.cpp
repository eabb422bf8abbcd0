#include "source_target.h"

#include <new>

#include "common/checksum.h"

namespace plenvok {
namespace {

// The part of [position, position + n) that lies below `size`.
size_t clip(uint64_t position, size_t n, uint64_t size) {
  if (position >= size) return 0;
  return static_cast<size_t>(std::min<uint64_t>(n, size - position));
}

class MappedSource final : public SourceInput {
 public:
  bool open(const NativePath& path) {
    if (!mapping_.open(path)) return false;
    data_ = mapping_.data();
    size_ = mapping_.size();
    return true;
  }
  void release() override {
    mapping_.close();
    data_ = nullptr;
  }

 private:
  FileMapping mapping_;
};

// Used when the file cannot be mapped (address space of a 32-bit process).
class ReadSource final : public SourceInput {
 public:
  bool open(const NativePath& path) {
    if (!file_.open(path, FileMode::Read)) return false;
    const int64_t size = file_.size();
    size_ = size >= 0 ? uint64_t(size) : 0;
    return size >= 0;
  }
  size_t readAt(uint64_t position, uint8_t* destination, size_t n) override {
    n = clip(position, n, size());
    if (n == 0 || !file_.seek(int64_t(position))) return 0;
    return file_.read(destination, n);
  }
  void release() override { file_.close(); }

 private:
  BinaryFile file_{size_t(1) << 18};
};

}  // namespace

size_t SourceInput::readAt(uint64_t position, uint8_t* destination, size_t n) {
  n = clip(position, n, size_);
  if (n) std::memcpy(destination, data_ + position, n);
  return n;
}

bool sourceChecksum(SourceInput& source, uint32_t& sum) {
  constexpr size_t kChunk = size_t(1) << 22;
  std::unique_ptr<uint8_t[]> buffer;
  sum = kChecksumSeed;
  for (uint64_t at = 0; at < source.size();) {
    const size_t n = size_t(std::min<uint64_t>(kChunk, source.size() - at));
    const uint8_t* bytes = source.view(at, n);
    if (!bytes) {
      if (!buffer) buffer.reset(new (std::nothrow) uint8_t[kChunk]);
      if (!buffer || source.readAt(at, buffer.get(), n) != n) return false;
      bytes = buffer.get();
    }
    sum = adler32Update(sum, bytes, n);
    at += n;
  }
  return true;
}

std::unique_ptr<SourceInput> openSourceFile(const NativePath& path) {
  auto mapped = std::make_unique<MappedSource>();
  if (mapped->open(path)) return mapped;
  auto read = std::make_unique<ReadSource>();
  if (read->open(path)) return read;
  return nullptr;
}

size_t TargetOutput::readAt(uint64_t position, uint8_t* destination, size_t n) {
  n = clip(position, n, size());
  size_t done = 0;
  if (position < handedOn_) {
    const size_t early = static_cast<size_t>(std::min<uint64_t>(n, handedOn_ - position));
    const size_t got = readHandedOn(position, destination, early);
    if (got < early) return got;
    done = early;
  }
  if (done < n) std::memcpy(destination + done, buffer_ + (position + done - handedOn_), n - done);
  return n;
}

void TargetOutput::appendInPieces(const uint8_t* bytes, size_t n) {
  while (n > 0) {
    if (used_ == capacity_) makeRoom(n);
    const size_t take = std::min(n, capacity_ - used_);
    std::memcpy(buffer_ + used_, bytes, take);
    used_ += take;
    bytes += take;
    n -= take;
  }
}

void MemoryTarget::makeRoom(size_t n) {
  capacity_ = std::max({2 * capacity_, used_ + n, kMinBuffer});
  bytes_.resize(capacity_ + kShortRun);
  buffer_ = bytes_.data();
}

bool MemoryTarget::finish() {
  bytes_.resize(used_);
  checksum_ = adler32Update(kChecksumSeed, bytes_.data(), bytes_.size());
  return true;
}

void MemoryTarget::discard() {
  used_ = 0;
  checksum_ = kChecksumSeed;
}

// A target that was not kept goes with its file (NewFile).
FileTarget::~FileTarget() { native_file::unmap(handedOnBytes_, readBackSize_); }

bool FileTarget::create(const NativePath& path, size_t history, uint64_t expectedSize) {
  if (!file_.create(numberedNames(path, ".part"))) return false;
  finalPath_ = path;
  handle_ = file_.handle();
  expectedSize_ = expectedSize;
  if (history > 0 && expectedSize > 0) {
    handedOnBytes_ = native_file::mapForReading(handle_, expectedSize);
    if (handedOnBytes_) readBackSize_ = expectedSize;
  }
  // Read back through the mapping, the target costs little more than a
  // memory copy: no need to keep a longer history in memory.
  if (history > kPiece && !handedOnBytes_) {
    storageSize_ = history;
    storage_.reset(new (std::nothrow) uint8_t[storageSize_ + kShortRun]);
  }
  if (!storage_) {
    storageSize_ = kPiece;
    storage_.reset(new uint8_t[storageSize_ + kShortRun]);
  }
  buffer_ = storage_.get();
  capacity_ = kPiece;
  return true;
}

// Writes the pending piece; when the buffer has no room left for n bytes it
// starts over at its beginning, everything in it being on disk by then.
void FileTarget::makeRoom(size_t n) {
  reserveAhead(handedOn_ + used_);
  writePending();
  if (storageSize_ - used_ < n) {
    handedOn_ += used_;
    used_ = written_ = 0;
    if (handedOnBytes_ && !failed_) handedOnViewable_ = std::min(handedOn_, readBackSize_);
  }
  capacity_ = std::min(storageSize_, used_ + kPiece);
}

void FileTarget::writePending() {
  if (used_ == written_) return;
  const uint8_t* piece = buffer_ + written_;
  const size_t n = used_ - written_;
  checksum_ = adler32Update(checksum_, piece, n);
  if (!failed_ && !native_file::writeAt(handle_, int64_t(handedOn_ + written_), piece, n)) {
    failed_ = true;
    handedOnViewable_ = 0;  // the file may end before what was handed on
  }
  written_ = used_;
  // The finished file is flushed before it takes its name: what was written
  // goes to the disk while the rest is rebuilt, not all at that flush.
  const uint64_t end = handedOn_ + written_;
  if (!failed_ && end - writtenBack_ >= kWritebackStep) {
    native_file::startWriteback(handle_, int64_t(writtenBack_), size_t(end - writtenBack_));
    writtenBack_ = end;
  }
}

// Space is set aside as the target grows, never for the size the header
// announces at once: a crafted header could otherwise claim gigabytes that
// the archive never produces, before anything was checked. Each step sets
// aside as much again as the target holds (at least kFirstReserve), up to
// the announced size.
void FileTarget::reserveAhead(uint64_t end) {
  if (end <= reserved_ || reserveFailed_ || reserved_ >= expectedSize_) return;
  const uint64_t want = std::min(expectedSize_, std::max(2 * end, kFirstReserve));
  if (native_file::reserve(handle_, int64_t(want))) reserved_ = want;
  else reserveFailed_ = true;  // not offered here: writing works all the same
}

void FileTarget::discard() {
  used_ = written_ = 0;
  handedOn_ = handedOnViewable_ = 0;
  capacity_ = kPiece;
  checksum_ = kChecksumSeed;
  reserved_ = 0;  // truncating gives the space back too
  writtenBack_ = 0;
  if (handle_ != -1 && !native_file::truncate(handle_, 0)) failed_ = true;
}

size_t FileTarget::readHandedOn(uint64_t position, uint8_t* destination, size_t n) {
  // Every byte handed on is in the file, unless a write failed: then the
  // file may end before them and only a read can tell.
  if (handedOnBytes_ && !failed_ && n <= readBackSize_ && position <= readBackSize_ - n) {
    std::memcpy(destination, handedOnBytes_ + position, n);
    return n;
  }
  return native_file::readAt(handle_, int64_t(position), destination, n);
}

bool FileTarget::finish() {
  if (handle_ == -1 || finished_) return !failed_;
  finished_ = true;
  writePending();
  // Space set aside beyond the end (a shorter target than announced) is
  // given back: truncating the file to its own size does that.
  if (reserved_ > size() && !native_file::truncate(handle_, int64_t(size()))) failed_ = true;
  native_file::unmap(handedOnBytes_, readBackSize_);
  handedOnBytes_ = nullptr;
  handedOnViewable_ = 0;
  return !failed_;
}

bool FileTarget::keep() {
  if (handle_ == -1 || !finish()) return false;
  placement.tried = true;
  placement.result = file_.place(finalPath_, placement.existing, placement.backupNames, &placement.backup);
  if (placement.result != PlaceResult::Placed) return false;
  handle_ = -1;  // closed with its file's placing
  return true;
}

}  // namespace plenvok
