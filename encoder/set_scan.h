// The first step of making a set: what each folder holds (every file and
// folder, by the set's relative path), with each file's checksum.
#pragma once
#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "common/patch_set_result.h"
#include "common/platform/native_path.h"

namespace plenvok::set_encoding {

struct ScannedEntry {
  std::string path;  // relative, in the set's normal form
  bool folder = false;
  uint64_t size = 0;
  uint32_t checksum = 0;
  uint8_t attributes = 0;  // portable (platform/folder.h)
  NativePath native;       // where it is
};

struct FolderScan {
  std::vector<ScannedEntry> entries;  // parents before children
};

struct ScanFailure {
  std::string path;
  std::string what;
};

// Lists `root` and everything below it, but an update's work folder
// (.plenvok) at the top. Links and junctions, devices and names the set
// cannot carry are refused (the failure names them).
SetResult listTree(const NativePath& root, FolderScan& scan, ScanFailure& failure);

// Runs work() on `threads` threads while the calling thread calls tick()
// every tenth of a second until they are done; when tick() returns false,
// `cancel` is set and work() is expected to stop soon.
void runOnThreads(unsigned threads, const std::function<void()>& work, const std::function<bool()>& tick,
                  std::atomic<bool>& cancel);

// Checksums every file of the scans on `threads` threads; `read` counts the
// bytes read as they are.
SetResult checksumFiles(const std::vector<FolderScan*>& scans, unsigned threads, std::atomic<uint64_t>& read,
                        const std::function<bool()>& tick, ScanFailure& failure);

}  // namespace plenvok::set_encoding
