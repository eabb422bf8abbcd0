// Buffered binary file with 64-bit positions.
//
// One buffer serves both directions: it holds either bytes read ahead or bytes
// not yet written, and switching direction or seeking settles it first. A
// failed write is remembered, so that a job can check once at the end
// (failed(), close()) that everything it wrote reached the disk.
#pragma once
#include <cstdint>
#include <vector>

#include "../byte_stream.h"
#include "file_replace.h"
#include "native_path.h"

namespace plenvok {

namespace test {
class FileFault;
}

enum class FileMode {
  Read,             // existing file, reading only; others may read and write it too
  ReadHeld,         // the same, but while it is open others may only read it (Windows)
  CreateReadWrite,  // created, or emptied if it exists; reading and writing
  CreateNew,        // created only where nothing has the name, never through a link, shared with nobody
                    // (file_replace.h's createNewFile); reading and writing
};

class BinaryFile final : public ByteStream {
 public:
  explicit BinaryFile(size_t bufferSize = 1 << 16);
  ~BinaryFile() override;
  BinaryFile(const BinaryFile&) = delete;
  BinaryFile& operator=(const BinaryFile&) = delete;

  bool open(const NativePath& path, FileMode mode);
  // Reads and writes through a handle opened elsewhere (file_replace.h),
  // from its start; close() leaves the handle open.
  bool attach(intptr_t handle);
  // A scratch file (file_replace.h's createScratchFile) under the first free
  // one of the names, for reading and writing: it goes away when closed,
  // also when the process ends without closing it.
  bool openScratch(const NameFor& names);
  bool isOpen() const { return handle_ != kNoHandle; }
  intptr_t nativeHandle() const { return handle_; }

  size_t read(void* destination, size_t n) override;
  bool write(const void* source, size_t n);
  bool seek(int64_t position) override;
  int64_t tell() const override { return position_; }
  // Size of the file on disk including bytes still buffered; -1 on failure.
  int64_t size();
  bool flush();
  // Flushes and waits until everything written is on the disk.
  bool flushToDisk();
  // Flushes and closes; false if any write of this file failed.
  bool close();
  bool failed() const { return failed_; }

 private:
  friend class test::FileFault;  // tests make the disk refuse an open file (testing/file_fault.h)

  static constexpr intptr_t kNoHandle = -1;
  enum class BufferState { Empty, Reading, Writing };

  bool settle();

  intptr_t handle_ = kNoHandle;
  std::vector<uint8_t> buffer_;
  BufferState state_ = BufferState::Empty;
  size_t bufferUsed_ = 0;  // bytes valid in the buffer
  size_t bufferAt_ = 0;    // reading: next byte to hand out
  int64_t position_ = 0;   // logical position of the caller
  bool failed_ = false;
  bool owned_ = true;      // closed with this object
};

// The raw operations each platform provides (binary_file_win.cpp / _posix.cpp).
namespace native_file {
intptr_t open(const NativePath& path, FileMode mode);  // Read, ReadHeld or CreateReadWrite
void close(intptr_t handle);
// Waits until what was written through the handle is on the disk.
bool flushToDisk(intptr_t handle);
size_t read(intptr_t handle, void* destination, size_t n);
bool write(intptr_t handle, const void* source, size_t n);
bool seek(intptr_t handle, int64_t position);
// Reading and writing at a given position, whatever the file position is
// (which they may move).
size_t readAt(intptr_t handle, int64_t position, void* destination, size_t n);
bool writeAt(intptr_t handle, int64_t position, const void* source, size_t n);
int64_t size(intptr_t handle);
// Cuts the file (or extends it with zeros) to `size` bytes.
bool truncate(intptr_t handle, int64_t size);
// Asks the file system to set disk space aside for the first `size` bytes
// without changing the file's size, which makes writing them cheaper. Only
// a hint: false where the platform or file system does not do it. Space set
// aside beyond what is then written stays allocated until the file is
// truncated (to its own size is enough).
bool reserve(intptr_t handle, int64_t size);
// Starts writing [position, position + n) to the disk without waiting for
// it, so that a later flush finds less left to do. Only a hint: it makes
// nothing durable by itself, and does nothing where the platform has no
// such request.
void startWriteback(intptr_t handle, int64_t position, size_t n);
// Maps the file's first `size` bytes for reading, also where the file does
// not reach yet: bytes written later show through the mapping, and only
// bytes the file holds may be read. nullptr where that is not possible (on
// Windows a mapping would extend the file). Undo with unmap().
const uint8_t* mapForReading(intptr_t handle, uint64_t size);
void unmap(const uint8_t* view, uint64_t size);
}  // namespace native_file

}  // namespace plenvok
