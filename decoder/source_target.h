// Where copy commands take their bytes from, and where the target goes.
//
// Both the source and the target being rebuilt are "origins" of copies: a
// copy reads a range of one of them. Files use a read-only mapping of the
// source (falling back to plain reads when the mapping is impossible, such as
// a large file in a 32-bit process) and a buffered append-only target file;
// tests and the fuzzer use memory.
#pragma once
#include <cstdint>
#include <filesystem>
#include <memory>
#include <vector>

#include "common/platform/binary_file.h"
#include "common/platform/file_mapping.h"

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

// The old file.
class SourceInput : public CopyOrigin {};

class MemorySource final : public SourceInput {
 public:
  MemorySource(const uint8_t* data, uint64_t size) : data_(data), size_(size) {}
  uint64_t size() const override { return size_; }
  const uint8_t* view(uint64_t position, size_t n) override;
  size_t readAt(uint64_t position, uint8_t* destination, size_t n) override;

 private:
  const uint8_t* data_;
  uint64_t size_;
};

// Opens a source file; nullptr when it cannot be opened.
std::unique_ptr<SourceInput> openSourceFile(const std::filesystem::path& path);

// The file being rebuilt: appended to, and read back by copies from itself.
// It also checksums what it receives, in large blocks: far cheaper than
// checksumming each of many short commands on its own.
class TargetOutput : public CopyOrigin {
 public:
  virtual void append(const uint8_t* bytes, size_t n) = 0;
  // Writes out what is pending; false if any write failed.
  virtual bool finish() = 0;
  // Checksum (seed 0xFFFFFFFF) of every byte appended; complete after finish().
  uint32_t checksum() const { return checksum_; }

 protected:
  uint32_t checksum_ = 0xFFFFFFFFu;
};

class MemoryTarget final : public TargetOutput {
 public:
  explicit MemoryTarget(std::vector<uint8_t>& bytes) : bytes_(bytes) { bytes_.clear(); }
  uint64_t size() const override { return bytes_.size(); }
  const uint8_t* view(uint64_t position, size_t n) override;
  size_t readAt(uint64_t position, uint8_t* destination, size_t n) override;
  void append(const uint8_t* bytes, size_t n) override { bytes_.insert(bytes_.end(), bytes, bytes + n); }
  bool finish() override;

 private:
  std::vector<uint8_t>& bytes_;
};

class FileTarget final : public TargetOutput {
 public:
  ~FileTarget() override;
  // Creates the file, or empties it if it exists.
  bool create(const std::filesystem::path& path);
  uint64_t size() const override { return flushed_ + used_; }
  const uint8_t* view(uint64_t position, size_t n) override;
  size_t readAt(uint64_t position, uint8_t* destination, size_t n) override;
  void append(const uint8_t* bytes, size_t n) override;
  bool finish() override;

 private:
  static constexpr size_t kBufferSize = size_t(1) << 20;
  void writeOut();

  intptr_t handle_ = -1;
  std::unique_ptr<uint8_t[]> buffer_;
  size_t used_ = 0;       // bytes pending in the buffer
  uint64_t flushed_ = 0;  // bytes already handed to the file
  bool failed_ = false;
};

}  // namespace plenvok
