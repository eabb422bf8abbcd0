// The linking of the block indexes over their mapped files, shared by two
// threads a chunk at a time.
//
// An index is linked in two halves of its buckets, each half from its
// file's last 4 MiB chunk to its first (BlockIndex::link): a stream of
// chunks that one thread at a time advances. A thread takes the next chunk
// of the free stream with the most chunks left, staying on its own stream
// while that is at most one chunk behind, so that the streams advance
// together and the threads finish within about a chunk of each other
// whatever their speeds. Whichever thread first takes a chunk of a file
// (in either half's stream) maps that chunk in; each piece of a chunk is
// summed right after a thread links it, while it is cached, unless the
// other thread already took it.
#pragma once
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "common/piece_checksum.h"
#include "common/platform/file_mapping.h"
#include "file_chunks.h"

namespace plenvok {

// The files' checksums are taken by pieces this long.
inline constexpr uint64_t kSumPiece = 256 * 1024;

class LinkPass {
 public:
  // Adds the linking of `index` over `file`, whose pieces `sums` checksums.
  // The index must have been attached with kReadChunk as its chunk size,
  // and the sums with kSumPiece as their piece length. Files are added
  // before any thread runs.
  template <typename Index>
  void add(Index& index, const FileMapping& file, PieceChecksum& sums) {
    files_.push_back(std::make_unique<File>(file, sums));
    File* f = files_.back().get();
    streams_.push_back(
        {[&index](uint64_t b, uint64_t e) { index.link(Index::Buckets::LowerHalf, b, e); }, f, f->chunks});
    streams_.push_back(
        {[&index](uint64_t b, uint64_t e) { index.link(Index::Buckets::UpperHalf, b, e); }, f, f->chunks});
  }

  // Called before each chunk of the first file's first stream, in order,
  // with the bytes a pass from the file's start would have read by that
  // chunk's end; false cancels the pass.
  using Progress = std::function<bool(uint64_t done)>;

  // One thread's share: takes chunks until every chunk has been taken or
  // the pass is cancelled. One thread passes `progress` (which it alone
  // calls, for chunks taken by either thread) and starts on the first
  // stream; the other passes none and starts on the last one, which for
  // two files lies in the other file. False when cancelled.
  bool run(const Progress* progress);
  void cancel();

 private:
  struct File {
    File(const FileMapping& file, PieceChecksum& sums);
    const FileMapping& mapping;
    PieceChecksum& sums;
    uint64_t chunks;
    std::unique_ptr<std::atomic<bool>[]> mappedIn;  // per chunk
  };
  struct Stream {
    std::function<void(uint64_t begin, uint64_t end)> link;
    File* file;
    uint64_t chunksLeft;  // the next chunk to take is chunksLeft - 1
    bool held = false;
  };

  // The stream to take a chunk of next, -1 when none is free; with the lock.
  int pick(int last) const;
  void linkChunk(const Stream& stream, uint64_t chunk);
  bool report(const Progress& progress);

  std::vector<std::unique_ptr<File>> files_;
  std::vector<Stream> streams_;
  std::mutex mutex_;
  std::condition_variable released_;
  bool cancelled_ = false;
  uint64_t firstStreamTaken_ = 0;  // chunks of the first stream taken so far
  uint64_t reported_ = 0;          // of those, how many were reported
};

}  // namespace plenvok
