#include "source_target.h"

#include <algorithm>
#include <cstring>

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
  bool open(const std::filesystem::path& path) { return mapping_.open(path); }
  uint64_t size() const override { return mapping_.size(); }
  const uint8_t* view(uint64_t position, size_t n) override {
    return clip(position, n, size()) == n ? mapping_.data() + position : nullptr;
  }
  size_t readAt(uint64_t position, uint8_t* destination, size_t n) override {
    n = clip(position, n, size());
    if (n) std::memcpy(destination, mapping_.data() + position, n);
    return n;
  }

 private:
  FileMapping mapping_;
};

// Used when the file cannot be mapped (address space of a 32-bit process).
class ReadSource final : public SourceInput {
 public:
  bool open(const std::filesystem::path& path) {
    if (!file_.open(path, FileMode::Read)) return false;
    size_ = file_.size();
    return size_ >= 0;
  }
  uint64_t size() const override { return uint64_t(size_); }
  const uint8_t* view(uint64_t, size_t) override { return nullptr; }
  size_t readAt(uint64_t position, uint8_t* destination, size_t n) override {
    n = clip(position, n, size());
    if (n == 0 || !file_.seek(int64_t(position))) return 0;
    return file_.read(destination, n);
  }

 private:
  BinaryFile file_{size_t(1) << 18};
  int64_t size_ = -1;
};

}  // namespace

const uint8_t* MemorySource::view(uint64_t position, size_t n) {
  return clip(position, n, size_) == n ? data_ + position : nullptr;
}

size_t MemorySource::readAt(uint64_t position, uint8_t* destination, size_t n) {
  n = clip(position, n, size_);
  if (n) std::memcpy(destination, data_ + position, n);
  return n;
}

std::unique_ptr<SourceInput> openSourceFile(const std::filesystem::path& path) {
  auto mapped = std::make_unique<MappedSource>();
  if (mapped->open(path)) return mapped;
  auto read = std::make_unique<ReadSource>();
  if (read->open(path)) return read;
  return nullptr;
}

const uint8_t* MemoryTarget::view(uint64_t position, size_t n) {
  return clip(position, n, bytes_.size()) == n ? bytes_.data() + position : nullptr;
}

size_t MemoryTarget::readAt(uint64_t position, uint8_t* destination, size_t n) {
  n = clip(position, n, bytes_.size());
  if (n) std::memcpy(destination, bytes_.data() + position, n);
  return n;
}

bool MemoryTarget::finish() {
  checksum_ = adler32Update(kChecksumSeed, bytes_.data(), bytes_.size());
  return true;
}

FileTarget::~FileTarget() {
  if (handle_ != -1) finish();
}

bool FileTarget::create(const std::filesystem::path& path) {
  handle_ = native_file::open(path, FileMode::CreateReadWrite);
  if (handle_ == -1) return false;
  buffer_.reset(new uint8_t[kBufferSize]);
  return true;
}

void FileTarget::writeOut() {
  if (used_ == 0) return;
  checksum_ = adler32Update(checksum_, buffer_.get(), used_);
  if (!failed_ && !native_file::write(handle_, buffer_.get(), used_)) failed_ = true;
  flushed_ += used_;
  used_ = 0;
}

void FileTarget::append(const uint8_t* bytes, size_t n) {
  while (n > 0) {
    if (used_ == kBufferSize) writeOut();
    const size_t take = std::min(n, kBufferSize - used_);
    std::memcpy(buffer_.get() + used_, bytes, take);
    used_ += take;
    bytes += take;
    n -= take;
  }
}

const uint8_t* FileTarget::view(uint64_t position, size_t n) {
  if (position < flushed_ || clip(position, n, size()) != n) return nullptr;
  return buffer_.get() + (position - flushed_);
}

size_t FileTarget::readAt(uint64_t position, uint8_t* destination, size_t n) {
  n = clip(position, n, size());
  size_t done = 0;
  if (position < flushed_) {
    // Bytes already on disk; the write position returns to the end afterwards.
    const size_t fromDisk = static_cast<size_t>(std::min<uint64_t>(n, flushed_ - position));
    size_t got = 0;
    if (native_file::seek(handle_, int64_t(position))) got = native_file::read(handle_, destination, fromDisk);
    if (!native_file::seek(handle_, int64_t(flushed_))) failed_ = true;
    if (got < fromDisk) return got;
    done = fromDisk;
  }
  if (done < n) std::memcpy(destination + done, buffer_.get() + (position + done - flushed_), n - done);
  return n;
}

bool FileTarget::finish() {
  if (handle_ == -1) return !failed_;
  writeOut();
  native_file::close(handle_);
  handle_ = -1;
  return !failed_;
}

}  // namespace plenvok
