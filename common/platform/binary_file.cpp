/*
 * Wraps a native handle with one buffer that holds either read-ahead or pending writes. position_
 * is always the caller's position; the native position sits ahead or behind it by the buffered
 * bytes until settle() writes them out or seeks back. open, attach and openScratch each close any
 * previous file and reset this state. owned_ decides whether close() releases the handle, and a
 * write failure stays in failed_ until the next open.
 */
#include "binary_file.h"

#include <algorithm>
#include <cstring>

namespace plenvok {

// The buffer is never smaller than 4096 bytes, whatever size is asked for.
BinaryFile::BinaryFile(size_t bufferSize) : buffer_(std::max<size_t>(bufferSize, 4096)) {}

BinaryFile::~BinaryFile() { close(); }

bool BinaryFile::open(const NativePath& path, FileMode mode) {
  close();
  failed_ = false;
  // Created exclusively the one way the platform layer has (file_replace.h).
  handle_ = mode == FileMode::CreateNew ? createNewFile(path) : native_file::open(path, mode);
  owned_ = true;
  position_ = 0;
  state_ = BufferState::Empty;
  bufferUsed_ = bufferAt_ = 0;
  return isOpen();
}

bool BinaryFile::attach(intptr_t handle) {
  close();
  failed_ = false;
  // Seeking to 0 both checks the handle and makes reading start at the file's beginning.
  if (handle == kNoHandle || !native_file::seek(handle, 0)) return false;
  handle_ = handle;
  owned_ = false;
  position_ = 0;
  state_ = BufferState::Empty;
  bufferUsed_ = bufferAt_ = 0;
  return true;
}

bool BinaryFile::openScratch(const NameFor& names) {
  close();
  failed_ = false;
  handle_ = createScratchFile(names);
  owned_ = true;
  position_ = 0;
  state_ = BufferState::Empty;
  bufferUsed_ = bufferAt_ = 0;
  return isOpen();
}

// Writes out pending bytes, or forgets read-ahead bytes and moves the native
// position back to the caller's position.
bool BinaryFile::settle() {
  bool ok = true;
  // A failed write of pending bytes marks the file failed, and the bytes are dropped all the same.
  if (state_ == BufferState::Writing && bufferUsed_ > 0) {
    ok = native_file::write(handle_, buffer_.data(), bufferUsed_);
    if (!ok) failed_ = true;
  } else if (state_ == BufferState::Reading && bufferAt_ != bufferUsed_) {
    // After read-ahead the native position is ahead by the unread bytes. Seeking back to position_
    // puts it where the caller is.
    ok = native_file::seek(handle_, position_);
  }
  state_ = BufferState::Empty;
  bufferUsed_ = bufferAt_ = 0;
  return ok;
}

size_t BinaryFile::read(void* destination, size_t n) {
  if (!isOpen() || n == 0) return 0;
  // Pending writes go out before reading, or the read would miss them.
  if (state_ == BufferState::Writing && !settle()) return 0;
  auto* out = static_cast<uint8_t*>(destination);
  size_t done = 0;
  while (done < n) {
    if (state_ == BufferState::Reading && bufferAt_ < bufferUsed_) {
      const size_t take = std::min(n - done, bufferUsed_ - bufferAt_);
      std::memcpy(out + done, buffer_.data() + bufferAt_, take);
      bufferAt_ += take;
      done += take;
      continue;
    }
    const size_t want = n - done;
    if (want >= buffer_.size()) {  // large reads go straight to the caller
      // The buffer is fully consumed at this point, so the native position equals the caller's and
      // the buffer can be marked empty.
      state_ = BufferState::Empty;
      const size_t got = native_file::read(handle_, out + done, want);
      done += got;
      break;
    }
    bufferUsed_ = native_file::read(handle_, buffer_.data(), buffer_.size());
    bufferAt_ = 0;
    state_ = BufferState::Reading;
    // A native read of 0 bytes is the end of the file. The call then returns only what was copied.
    if (bufferUsed_ == 0) break;
  }
  position_ += static_cast<int64_t>(done);
  return done;
}

bool BinaryFile::write(const void* source, size_t n) {
  if (!isOpen()) return false;
  if (n == 0) return !failed_;
  // Leftover read-ahead is dropped by seeking back first, so the write lands at position_.
  if (state_ == BufferState::Reading && !settle()) {
    failed_ = true;
    return false;
  }
  const auto* in = static_cast<const uint8_t*>(source);
  state_ = BufferState::Writing;
  // With a 64 KiB buffer, 60000 pending bytes plus 10000 more do not fit. The 60000 are written
  // first, then the 10000 are copied in.
  if (bufferUsed_ + n > buffer_.size()) {
    if (!settle()) return false;
    state_ = BufferState::Writing;
  }
  // Writes at least as large as the buffer go straight to the handle. Any earlier pending bytes
  // were already flushed above, which keeps the order.
  if (n >= buffer_.size()) {
    if (!native_file::write(handle_, in, n)) {
      failed_ = true;
      return false;
    }
  } else {
    std::memcpy(buffer_.data() + bufferUsed_, in, n);
    bufferUsed_ += n;
  }
  position_ += static_cast<int64_t>(n);
  return true;
}

bool BinaryFile::seek(int64_t position) {
  if (!isOpen() || position < 0) return false;
  if (state_ == BufferState::Reading) {
    // Within the read-ahead window nothing needs to touch the disk.
    const int64_t bufferStart = position_ - static_cast<int64_t>(bufferAt_);
    // With position_ 1000 and bufferAt_ 200, the window starts at 800. With bufferUsed_ 4096, any
    // target from 800 to 4896 is served from the buffer, the end itself included.
    if (position >= bufferStart && position <= bufferStart + static_cast<int64_t>(bufferUsed_)) {
      bufferAt_ = static_cast<size_t>(position - bufferStart);
      position_ = position;
      return true;
    }
    // Outside the window the read-ahead is simply dropped, because the native seek below sets the
    // position anyway.
    state_ = BufferState::Empty;
    bufferUsed_ = bufferAt_ = 0;
  } else if (!settle()) {
    return false;
  }
  if (!native_file::seek(handle_, position)) return false;
  position_ = position;
  return true;
}

int64_t BinaryFile::size() {
  if (!isOpen()) return -1;
  const int64_t onDisk = native_file::size(handle_);
  if (onDisk < 0) return -1;
  // Pending bytes end at position_, which may lie beyond what the disk holds yet.
  return state_ == BufferState::Writing ? std::max(onDisk, position_) : onDisk;
}

bool BinaryFile::flush() {
  if (!isOpen()) return false;
  if (state_ == BufferState::Writing) settle();
  return !failed_;
}

bool BinaryFile::flushToDisk() {
  if (!flush()) return false;
  if (!native_file::flushToDisk(handle_)) failed_ = true;
  return !failed_;
}

bool BinaryFile::close() {
  // A closed file still reports the write failures seen earlier.
  if (!isOpen()) return !failed_;
  flush();
  if (owned_) native_file::close(handle_);
  handle_ = kNoHandle;
  return !failed_;
}

}  // namespace plenvok
