// The walk both engines make over the target, on two threads.
//
// At each position the engines search once and take the copy found, or one
// literal byte, then move past what they took. What a search finds depends
// on nothing but the position, so parts of a range can be walked ahead of
// time. The range is cut into segments: a second thread walks them from the
// last one backwards, each from its start, recording the copies it takes,
// while the first thread walks from the start of the range. Once the first
// thread stands on a position where the second also stood in a finished
// segment (one inside none of its recorded copies), the two walks coincide
// from there on, and it takes the recorded decisions instead of searching
// again. The threads meet wherever the work splits evenly; the second stops
// at the first segment the first one has entered, and what it had walked of
// that segment is lost: segments are kept short so that little is. Messages
// and output stay on the first thread, in order, so the archive and the
// messages are the same as from a single walk.
#pragma once
#include <algorithm>
#include <atomic>
#include <cstdint>
#include <memory>
#include <new>
#include <vector>

#include "common/block_hash.h"
#include "second_thread.h"

namespace plenvok {

struct Decision {
  int64_t length = 0;  // 0: one literal byte
  uint32_t position = 0;
  bool fromTarget = false;
};

// Ranges shorter than this are walked by one thread: starting the second
// would cost more than it saves.
inline constexpr int64_t kShortestSharedWalk = 256 * 1024;

// The segments of a shared walk: at least 8, and about 256 KiB each in a
// long range.
inline int segmentCount(int64_t length) {
  constexpr int64_t kSegmentLength = 256 * 1024;
  return int(std::clamp<int64_t>(length / kSegmentLength, 8, 1 << 14));
}

// The most positions a search is asked to probe at once.
inline constexpr int64_t kLongestProbedStretch = 1024;

// The decisions of one thread's walk. A search that can tell positions
// ahead that certainly hold no copy (a `firstPossible(from, end)` that
// returns the first position of [from, end) where it could find one, used
// while its `probesAhead` is set) is asked, once a walk has taken a few
// literals in a row, about the positions after them: a stretch that
// doubles while it holds nothing, so that a walk through matching data
// wastes little on probing it never uses.
template <typename Decide>
class Decisions {
 public:
  explicit Decisions(const Decide& decide) : decide_(decide) {
    if constexpr (requires { decide.probesAhead; }) probesAhead_ = decide.probesAhead;
  }

  // The decision at r, a position before `end`.
  Decision at(int64_t r, int64_t end) {
    if constexpr (requires { decide_.firstPossible(r, end); }) {
      if (probesAhead_) {
        if (r >= literalsFrom_ && r < literalsEnd_) return {};
        const Decision d = decide_(r);
        probeAfter(r, end, d);
        return d;
      }
    }
    return decide_(r);
  }

 private:
  void probeAfter(int64_t r, int64_t end, const Decision& d) {
    if (d.length > 0) {
      literalsInRow_ = 0;
      stretch_ = kFirstStretch;
    } else if (++literalsInRow_ >= kLiteralsBeforeProbing && r + 1 < end) {
      const int64_t to = std::min(end, r + 1 + stretch_);
      literalsFrom_ = r + 1;
      literalsEnd_ = decide_.firstPossible(r + 1, to);
      stretch_ = literalsEnd_ == to ? std::min(2 * stretch_, kLongestProbedStretch) : kFirstStretch;
    }
  }

  static constexpr int kLiteralsBeforeProbing = 8;
  static constexpr int64_t kFirstStretch = 64;
  const Decide& decide_;
  bool probesAhead_ = false;
  int64_t literalsFrom_ = 0, literalsEnd_ = 0;  // positions known to be literals
  int literalsInRow_ = 0;
  int64_t stretch_ = kFirstStretch;
};

class SharedWalk {
 public:
  struct Copy {
    int64_t at;
    Decision decision;
  };
  struct Segment {
    int64_t begin = 0;
    int64_t end = 0;  // where the recorded walk ended, at or past the next segment's begin
    std::vector<Copy> copies;
    std::atomic<bool> finished{false};
  };

  SharedWalk(int64_t begin, int64_t end, int segments) : end_(end), segments_(segments) {
    for (int k = 0; k < segments; ++k) segments_[k].begin = begin + (end - begin) * k / segments;
  }

  int count() const { return int(segments_.size()); }
  Segment& operator[](int k) { return segments_[k]; }
  int64_t segmentEnd(int k) const { return k + 1 < count() ? segments_[k + 1].begin : end_; }

  // The second thread: segments from the last backwards, until the first
  // thread has entered the next one.
  template <typename Decide>
  void walkAhead(const Decide& decide) {
    Decisions<Decide> decisions(decide);
    for (int k = count() - 1; k > 0 && firstEntered_.load(std::memory_order_acquire) < k; --k) {
      Segment& segment = segments_[k];
      const int64_t stopAt = segmentEnd(k);
      int64_t r = segment.begin;
      for (uint32_t steps = 0; r < stopAt; ++steps) {
        if ((steps & 1023) == 0 && (stop_.load(std::memory_order_relaxed) ||
                                    firstEntered_.load(std::memory_order_relaxed) >= k))
          return;
        const Decision d = decisions.at(r, end_);
        if (d.length == 0) {
          ++r;
          continue;
        }
        try {
          segment.copies.push_back({r, d});
        } catch (const std::bad_alloc&) {
          return;  // the segment stays unfinished: the first thread walks it
        }
        r += d.length;
      }
      segment.end = r;
      segment.finished.store(true, std::memory_order_release);
    }
  }

  void stop() { stop_ = true; }
  // The first thread has reached segment k: the second need not walk it.
  void entered(int k) { firstEntered_.store(k, std::memory_order_release); }

 private:
  const int64_t end_;
  std::vector<Segment> segments_;
  std::atomic<int> firstEntered_{0};
  std::atomic<bool> stop_{false};
};

// The second thread's walk, compiled like the scan that starts it: with the
// processor's CRC instruction inlined when the search hashes with it.
template <typename Decide>
void walkAhead(SharedWalk& walk, const Decide& decide) {
  walk.walkAhead(decide);
}
#if PLENVOK_HAVE_CRC32C_INSTRUCTION
template <template <typename> class Search>
__attribute__((target("sse4.2"), flatten)) void walkAhead(SharedWalk& walk, const Search<InstructionHash>& search) {
  walk.walkAhead(search);
}
#endif

// Walks [begin, end): `decide(r)` searches at r; `take(r, decision)` counts
// the step and emits the decision, returning false to stop (cancelled).
// `alongside`, when given, is other work of the caller's, which the second
// thread does first, so that the two threads then meet where the whole
// work splits evenly (or the first thread after the walk); it is done when
// this returns.
// Returns the position the walk ended at, or -1 when it was stopped.
template <typename Decide, typename Take>
int64_t walkGreedily(int64_t begin, int64_t end, const Decide& decide, Take take,
                     const std::function<void()>& alongside = nullptr) {
  const bool shared = end - begin >= kShortestSharedWalk;
  SharedWalk walk(begin, end, shared ? segmentCount(end - begin) : 1);
  SecondThread second(shared ? std::function<void()>([&] {
    if (alongside) alongside();
    walkAhead(walk, decide);
  })
                             : nullptr);
  // Ends the walk: the second thread is stopped and done, `alongside` too.
  auto finish = [&] {
    walk.stop();
    if (shared)
      second.join();
    else if (alongside)
      alongside();
  };

  Decisions<Decide> decisions(decide);
  int64_t r = begin;
  int k = 0;           // the segment r lies in, or whose recorded walk the first thread follows
  bool following = false;  // taking segment k's recorded decisions
  size_t next = 0;     // segment k's first recorded copy that does not end at or before r
  while (r < end) {
    // Into the next segment: the first thread's own walk enters it, or the
    // recorded walk being followed ran into it.
    while (k + 1 < walk.count() && r >= (following ? walk[k].end : walk.segmentEnd(k))) {
      ++k;
      next = 0;
      following = false;
      walk.entered(k);
    }
    if (!following && k > 0 && walk[k].finished.load(std::memory_order_acquire)) {
      const std::vector<SharedWalk::Copy>& copies = walk[k].copies;
      while (next < copies.size() && copies[next].at + copies[next].decision.length <= r) ++next;
      following = next == copies.size() || copies[next].at >= r;
    }
    Decision d;
    if (following) {
      const std::vector<SharedWalk::Copy>& copies = walk[k].copies;
      if (next < copies.size() && copies[next].at == r) d = copies[next++].decision;
    } else {
      d = decisions.at(r, end);
    }
    if (!take(r, d)) {
      finish();
      return -1;
    }
    r += d.length > 0 ? d.length : 1;
  }
  finish();
  return r;
}

}  // namespace plenvok
