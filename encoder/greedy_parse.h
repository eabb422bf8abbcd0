// The walk both engines make over the target, on two threads.
//
// At each position the engines search once and take the copy found, or one
// literal byte, then move past what they took. What a search finds depends
// on nothing but the position, so the second half of a range can be walked
// ahead of time on a second thread, which records the copies it takes. The
// first thread walks from the start; once it stands on a position where the
// second one also stood (one inside none of the recorded copies), the two
// walks coincide from there on and it takes the recorded decisions instead of
// searching again. Messages and output stay on the first thread, in order, so
// the archive and the messages are the same as from a single walk.
#pragma once
#include <atomic>
#include <cstdint>
#include <vector>

#include "second_thread.h"

namespace plenvok {

struct Decision {
  int64_t length = 0;  // 0: one literal byte
  uint32_t position = 0;
  bool fromTarget = false;
};

// The second thread's walk.
class WalkAhead {
 public:
  struct Copy {
    int64_t at;
    Decision decision;
  };

  // Walks [from, end) on the calling thread.
  template <typename Decide>
  void run(const Decide& decide, int64_t from, int64_t end) {
    for (int64_t r = from; r < end && !stop_.load(std::memory_order_relaxed);) {
      const Decision d = decide(r);
      if (d.length == 0) {
        ++r;
        continue;
      }
      copies_.push_back({r, d});
      r += d.length;
    }
  }
  void stop() { stop_ = true; }
  const std::vector<Copy>& copies() const { return copies_; }

 private:
  std::atomic<bool> stop_{false};
  std::vector<Copy> copies_;
};

// Ranges shorter than this are walked by one thread: starting the second
// would cost more than it saves.
inline constexpr int64_t kShortestSharedWalk = 256 * 1024;

// Walks [begin, end): `decide(r)` searches at r; `take(r, decision)` counts
// the step and emits the decision, returning false to stop (cancelled);
// `walkAhead(walk, from, end)` runs walk.run() with the same search. Returns
// the position the walk ended at, or -1 when it was stopped.
template <typename Decide, typename Take, typename WalkAheadFn>
int64_t walkGreedily(int64_t begin, int64_t end, const Decide& decide, Take take, WalkAheadFn walkAhead) {
  const bool shared = end - begin >= kShortestSharedWalk;
  const int64_t split = shared ? begin + (end - begin) / 2 : end;
  WalkAhead ahead;
  SecondThread second(shared ? std::function<void()>([&] { walkAhead(ahead, split, end); }) : nullptr);

  int64_t r = begin;
  size_t next = 0;  // the first recorded copy that does not end at or before r
  bool joined = false, coincide = false;
  while (r < end) {
    Decision d;
    if (r >= split && !joined) {
      second.join();
      joined = true;
    }
    if (joined && !coincide) {
      const std::vector<WalkAhead::Copy>& copies = ahead.copies();
      while (next < copies.size() && copies[next].at + copies[next].decision.length <= r) ++next;
      coincide = next == copies.size() || copies[next].at >= r;
    }
    if (coincide) {
      const std::vector<WalkAhead::Copy>& copies = ahead.copies();
      if (next < copies.size() && copies[next].at == r) d = copies[next++].decision;
    } else {
      d = decide(r);
    }
    if (!take(r, d)) {
      ahead.stop();
      return -1;
    }
    r += d.length > 0 ? d.length : 1;
  }
  return r;
}

}  // namespace plenvok
