/*
 * Lists every file and folder below a root in sorted order, refusing names and entry kinds a set
 * cannot carry, then checksums the listed files in parallel. listTree clears the scan and calls
 * walk, which recurses depth first and records each folder just before its contents. checksumFiles
 * gathers the files of several scans and hands them out through a shared atomic index on threads
 * started by runOnThreads. The calling thread polls tick(), and a false return becomes
 * cancellation. The first problem found is the one reported through ScanFailure.
 */
#include "set_scan.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "common/file_checksum.h"
#include "common/patch_set_paths.h"
#include "common/platform/folder.h"
#include "common/text.h"

namespace plenvok::set_encoding {
namespace {

using namespace patch_set;

// On Windows the native UTF-16 name is converted and always counted valid. Elsewhere the bytes are
// returned unchanged, and valid says whether they convert to UTF-16.
std::string nameOf(const NativePath::String& name, bool& valid) {
#ifdef _WIN32
  valid = true;
  return toUtf8(std::u16string(name.begin(), name.end()));
#else
  std::u16string ignored;
  valid = toUtf16(name, ignored);
  return name;
#endif
}

SetResult walk(const NativePath& folder, const std::string& relative, FolderScan& scan, ScanFailure& failure) {
  std::vector<FolderEntry> entries;
  if (!listFolder(folder, entries)) {
    failure = {relative.empty() ? "." : relative, "cannot be listed"};
    return SetResult::CannotReadFolder;
  }
  // In key order, so that the scan comes out sorted and a folder's entries
  // follow the folder.
  std::vector<std::pair<std::u16string, size_t>> order;
  std::vector<std::string> names(entries.size());
  for (size_t i = 0; i < entries.size(); ++i) {
    bool valid;
    names[i] = nameOf(entries[i].name, valid);
    // An updated folder's work folder (backups of an earlier update) is not
    // part of the product.
    if (relative.empty() && valid && pathKey(names[i]) == pathKey(kWorkFolderName)) continue;
    const std::string path = relative.empty() ? names[i] : relative + "/" + names[i];
    if (!valid) {
      failure = {path, "is not valid UTF-8"};
      return SetResult::UnsupportedName;
    }
    const PathProblem problem = checkSetPath(path);
    if (problem != PathProblem::None) {
      failure = {path, std::string("has ") + pathProblemText(problem)};
      return SetResult::UnsupportedName;
    }
    order.emplace_back(pathKey(names[i]), i);
  }
  // Sorting pairs by key, then by index, puts equal keys side by side, so the single pass below
  // finds every collision.
  std::sort(order.begin(), order.end());
  for (size_t k = 1; k < order.size(); ++k)
    if (order[k].first == order[k - 1].first) {
      failure = {relative.empty() ? names[order[k].second] : relative + "/" + names[order[k].second],
                 "differs only in case from '" + names[order[k - 1].second] + "' (the same name on Windows)"};
      return SetResult::UnsupportedName;
    }
  for (const auto& [key, i] : order) {
    const FolderEntry& entry = entries[i];
    ScannedEntry scanned;
    scanned.path = relative.empty() ? names[i] : relative + "/" + names[i];
    scanned.native = folder / NativePath(entry.name);
    switch (entry.info.type) {
      case EntryType::File:
        scanned.size = entry.info.size;
        scanned.attributes = portableAttributes(entry.info.attributes) & file_attribute::supported();
        scan.entries.push_back(std::move(scanned));
        break;
      case EntryType::Folder: {
        scanned.folder = true;
        // Copied before scanned is moved into the scan, so the recursion appends the children
        // directly after the folder's own entry.
        const NativePath native = scanned.native;
        const std::string path = scanned.path;
        scan.entries.push_back(std::move(scanned));
        if (const SetResult r = walk(native, path, scan, failure); r != SetResult::Ok) return r;
        break;
      }
      case EntryType::Link:
        failure = {scanned.path, "is a link or junction; a set holds plain files and folders only"};
        return SetResult::LinkInFolder;
      case EntryType::Missing:
      case EntryType::Unreadable:
        failure = {scanned.path, "cannot be read"};
        return SetResult::CannotReadFile;
      default:
        failure = {scanned.path, "is neither a file nor a folder"};
        return SetResult::UnsupportedName;
    }
  }
  return SetResult::Ok;
}

}  // namespace

SetResult listTree(const NativePath& root, FolderScan& scan, ScanFailure& failure) {
  scan.entries.clear();
  // Only a missing root is refused here; a root that exists but cannot be listed fails in walk
  // under the path ".".
  if (entryInfo(root).type == EntryType::Missing) {
    failure = {toUtf8(fromPath(root)), "does not exist"};
    return SetResult::CannotReadFolder;
  }
  return walk(root, "", scan, failure);
}

void runOnThreads(unsigned threads, const std::function<void()>& work, const std::function<bool()>& tick,
                  std::atomic<bool>& cancel) {
  std::mutex mutex;
  std::condition_variable finished;
  // Each worker decrements running under the mutex when it finishes; the predicate wait returns
  // true once it reaches zero.
  unsigned running = threads;
  std::vector<std::thread> pool;
  for (unsigned i = 0; i < threads; ++i)
    pool.emplace_back([&] {
      work();
      std::lock_guard lock(mutex);
      --running;
      finished.notify_all();
    });
  std::unique_lock lock(mutex);
  while (running > 0) {
    if (finished.wait_for(lock, std::chrono::milliseconds(100), [&] { return running == 0; })) break;
    // tick() runs without the lock so that workers can finish meanwhile. Setting cancel does not
    // stop them; work() must check it.
    lock.unlock();
    if (!tick()) cancel = true;
    lock.lock();
  }
  lock.unlock();
  for (std::thread& t : pool) t.join();
}

SetResult checksumFiles(const std::vector<FolderScan*>& scans, unsigned threads, std::atomic<uint64_t>& read,
                        const std::function<bool()>& tick, ScanFailure& failure) {
  std::vector<ScannedEntry*> files;
  for (FolderScan* scan : scans)
    for (ScannedEntry& e : scan->entries)
      if (!e.folder) files.push_back(&e);
  // The largest first, so that the threads end together.
  std::stable_sort(files.begin(), files.end(), [](auto* a, auto* b) { return a->size > b->size; });
  std::atomic<size_t> next{0};
  std::atomic<bool> cancel{false}, failed{false};
  std::mutex failureLock;
  struct Context {
    std::atomic<uint64_t>* read;
    std::atomic<bool>* cancel;
  } context{&read, &cancel};
  // A captureless lambda reaches its state through the void pointer; returning false asks
  // checksumFile to stop reading.
  const ChecksumProgress counted = [](void* c, uint64_t bytes) {
    auto* ctx = static_cast<Context*>(c);
    *ctx->read += bytes;
    return !*ctx->cancel;
  };
  runOnThreads(
      std::max(1u, std::min<unsigned>(threads, unsigned(files.size()))),
      [&] {
        // next++ hands each index to exactly one thread; i is assigned before it is compared.
        for (size_t i; !cancel && !failed && (i = next++) < files.size();) {
          ScannedEntry& e = *files[i];
          // A failed read after cancellation counts as cancellation, not as a failure.
          if (checksumFile(e.native, e.size, e.checksum, counted, &context) || cancel) continue;
          std::lock_guard lock(failureLock);
          // exchange lets only the first failing thread write failure.
          if (!failed.exchange(true)) failure = {toUtf8(fromPath(e.native)), "cannot be read, or changed while it was read"};
        }
      },
      tick, cancel);
  // A read failure takes precedence over cancellation.
  if (failed) return SetResult::FileChanged;
  return cancel ? SetResult::Cancelled : SetResult::Ok;
}

}  // namespace plenvok::set_encoding
