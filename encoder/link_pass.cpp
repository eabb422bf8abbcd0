/*
 * Implements the chunk-sharing loop that both threads run. Under the mutex, run() asks pick() for
 * a stream, marks it held and takes its next chunk; outside the lock linkChunk() maps the chunk
 * in, links it piece by piece from the back and sums each piece; the stream is then released and
 * waiting threads are woken. Only the thread holding `progress` calls report(), which turns the
 * count of first-stream chunks taken into progress calls. cancel() sets a flag that every thread
 * checks at its next pick.
 */
#include "link_pass.h"

#include <algorithm>

namespace plenvok {

// With chunks a whole number of pieces, the piece walk in linkChunk never crosses a chunk
// boundary.
static_assert(kReadChunk % kSumPiece == 0, "pieces never straddle chunks");

LinkPass::File::File(const FileMapping& file, PieceChecksum& sums)
    : mapping(file),
      sums(sums),
      chunks((file.size() + kReadChunk - 1) / kReadChunk),
      mappedIn(new std::atomic<bool>[std::max<uint64_t>(chunks, 1)]) {
  for (uint64_t k = 0; k < chunks; ++k) mappedIn[k] = false;
}

// Stays on `last` while it is free and at most one chunk behind the fullest stream (5 left against
// 6 stays). Otherwise takes the free stream with the most chunks left, the earliest one on ties.
int LinkPass::pick(int last) const {
  uint64_t most = 0;
  for (const Stream& s : streams_) most = std::max(most, s.chunksLeft);
  if (last >= 0 && size_t(last) < streams_.size()) {
    const Stream& own = streams_[size_t(last)];
    if (!own.held && own.chunksLeft > 0 && own.chunksLeft + 1 >= most) return last;
  }
  int best = -1;
  for (size_t i = 0; i < streams_.size(); ++i) {
    const Stream& s = streams_[i];
    if (!s.held && s.chunksLeft > 0 && (best < 0 || s.chunksLeft > streams_[size_t(best)].chunksLeft)) best = int(i);
  }
  return best;
}

void LinkPass::linkChunk(const Stream& stream, uint64_t chunk) {
  File& file = *stream.file;
  const uint64_t size = file.mapping.size();
  const uint64_t chunkBegin = chunk * kReadChunk;
  // exchange returns the old flag, so only the first thread to reach this chunk, in either stream,
  // maps it in.
  if (!file.mappedIn[chunk].exchange(true)) file.mapping.mapIn(chunkBegin, kReadChunk);
  for (uint64_t end = std::min(size, chunkBegin + kReadChunk); end > chunkBegin;) {
    // Start of the piece ending at `end`: with a 300 KiB file, chunk 0 gives 256 KiB, then 0.
    const uint64_t begin = chunkBegin + (end - chunkBegin - 1) / kSumPiece * kSumPiece;
    stream.link(begin, end);
    file.sums.sumFromBack(begin);
    end = begin;
  }
}

bool LinkPass::report(const Progress& progress) {
  uint64_t taken;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    taken = firstStreamTaken_;
  }
  const uint64_t size = files_.front()->mapping.size();
  // reported_ is touched only by the progress thread, so it needs no lock; the figure is capped at
  // the file's size for a short last chunk.
  for (; reported_ < taken; ++reported_) {
    if (!progress(std::min(size, (reported_ + 1) * kReadChunk))) {
      cancel();
      return false;
    }
  }
  return true;
}

bool LinkPass::run(const Progress* progress) {
  // The progress thread starts on stream 0 and the other on the last one.
  int last = progress ? 0 : int(streams_.size()) - 1;
  while (true) {
    int s;
    uint64_t chunk;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      while (true) {
        if (cancelled_) return false;
        s = pick(last);
        if (s >= 0) break;
        // Nothing free: done when nothing is left, else wait for the
        // other thread to let go of a stream that still has chunks.
        const bool left =
            std::any_of(streams_.begin(), streams_.end(), [](const Stream& x) { return x.chunksLeft > 0; });
        if (!left) break;
        released_.wait(lock);
      }
      if (s < 0) break;
      Stream& stream = streams_[size_t(s)];
      stream.held = true;
      // Chunks are taken from the file's last to its first.
      chunk = --stream.chunksLeft;
      if (s == 0) ++firstStreamTaken_;
    }
    // Reported outside the lock and before linking, so a cancel stops the pass before more work.
    if (progress && !report(*progress)) return false;
    linkChunk(streams_[size_t(s)], chunk);
    {
      std::lock_guard<std::mutex> lock(mutex_);
      streams_[size_t(s)].held = false;
    }
    // Woken after `held` is cleared, so a waiting thread can pick this stream.
    released_.notify_all();
    last = s;
  }
  // Reports chunks the other thread took after this thread's last pick.
  return !progress || report(*progress);
}

void LinkPass::cancel() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    cancelled_ = true;
  }
  released_.notify_all();
}

}  // namespace plenvok
