// Read-only mapping of a whole file. An empty file maps to (nullptr, 0).
#pragma once
#include <cstdint>
#include "native_path.h"

namespace plenvok {

class FileMapping {
 public:
  FileMapping() = default;
  ~FileMapping() { close(); }
  FileMapping(const FileMapping&) = delete;
  FileMapping& operator=(const FileMapping&) = delete;

  // Opens the file for shared reading and maps it, by large pages where the
  // system offers that.
  bool open(const NativePath& path);
  // Maps a file opened elsewhere, which stays open when this closes.
  bool map(intptr_t file);
  void close();
  const uint8_t* data() const { return data_; }
  uint64_t size() const { return size_; }
  // Whether the file got shorter while it was mapped and a read went past
  // its new end. Such reads give zeros instead of stopping the process (on
  // POSIX systems; Windows does not let a mapped file shrink), so a job
  // must check this before it trusts what it read.
  bool cut() const;
  // Makes the pages of [offset, offset + length) ready to be read, ahead of
  // reading them: entered into the view in one step where the system offers
  // that (far cheaper than a fault every few pages), then each read once.
  // One thread at a time: two asking for the same pages wait on each other.
  void mapIn(uint64_t offset, uint64_t length) const;

 private:
  const uint8_t* data_ = nullptr;
  uint64_t size_ = 0;
  intptr_t file_ = -1;  // owned: closed with the mapping
  intptr_t mapping_ = -1;
  int guard_ = -1;  // POSIX: its entry among the views that reads past a cut end may reach
};

}  // namespace plenvok
