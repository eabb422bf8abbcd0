#include <gtest/gtest.h>

#include <atomic>
#include <utility>
#include <vector>

#include "shared_walk.h"

namespace plenvok::test {
namespace {

// A search that depends only on the position: copies of varied lengths,
// some long enough to cross the boundaries of the walk's segments. It takes
// a while, like a real one, so that both threads have work to share.
struct MadeUpSearch {
  uint32_t seed;
  Decision operator()(int64_t r) const {
    uint64_t h = uint64_t(r) * 0x9E3779B97F4A7C15u ^ seed;
    for (int round = 0; round < 16; ++round) {
      h ^= h >> 29;
      h *= 0xBF58476D1CE4E5B9u;
      h ^= h >> 32;
    }
    if (h % 5 != 0) return {};
    const int64_t length = h % 401 == 0 ? int64_t(100000 + h % 200000) : int64_t(8 + (h >> 8) % 60);
    return {length, uint32_t(h >> 32), (h & 1) != 0};
  }
};

// The made-up search with stretches of literals thousands of positions
// long, as in bytes an edit inserted, which it can rule out ahead of time.
struct ProbedSearch {
  MadeUpSearch copies;
  std::atomic<int64_t>* probed;  // positions ruled out ahead
  bool probesAhead = true;
  static bool literalsOnly(int64_t r) { return r % 20000 < 3000; }
  Decision operator()(int64_t r) const { return literalsOnly(r) ? Decision{} : copies(r); }
  int64_t firstPossible(int64_t from, int64_t end) const {
    for (int64_t r = from; r < end; ++r) {
      if (!literalsOnly(r) && copies(r).length > 0) return r;
      probed->fetch_add(1);
    }
    return end;
  }
};

using Steps = std::vector<std::pair<int64_t, int64_t>>;  // position, length taken (0: literal)

template <typename Search>
Steps walkAlone(const Search& search, int64_t begin, int64_t end) {
  Steps steps;
  for (int64_t r = begin; r < end;) {
    const Decision d = search(r);
    steps.push_back({r, d.length});
    r += d.length > 0 ? d.length : 1;
  }
  return steps;
}

// Two threads take the same decisions, in the same order, as one.
TEST(SharedWalk, TakesTheDecisionsOfASingleWalk) {
  for (const uint32_t seed : {1u, 2u, 3u}) {
    for (const int64_t size : {int64_t(1000), kShortestSharedWalk, int64_t(3 << 20)}) {
      SCOPED_TRACE(testing::Message() << "seed " << seed << " size " << size);
      const MadeUpSearch search{seed};
      Steps steps;
      const int64_t end = walkGreedily(
          0, size, search,
          [&](int64_t r, const Decision& d) {
            EXPECT_EQ(d.position, search(r).position);
            steps.push_back({r, d.length});
            return true;
          });
      const Steps alone = walkAlone(search, 0, size);
      EXPECT_EQ(steps, alone);
      EXPECT_EQ(end, alone.back().first + std::max<int64_t>(alone.back().second, 1));
    }
  }
}

// The caller's other work runs once, whether the walk is shared, walked by
// one thread or stopped, and is done when the walk returns.
TEST(SharedWalk, DoesTheWorkAlongsideOnceBeforeReturning) {
  const MadeUpSearch search{5};
  for (const int64_t size : {int64_t(1000), int64_t(3 << 20)}) {
    for (const bool stop : {false, true}) {
      SCOPED_TRACE(testing::Message() << "size " << size << (stop ? " stopped" : ""));
      std::atomic<int> runs{0};
      size_t steps = 0;
      const int64_t end = walkGreedily(
          0, size, search, [&](int64_t, const Decision&) { return !(stop && ++steps == 100); },
          [&] { runs.fetch_add(1); });
      EXPECT_EQ(runs.load(), 1);
      EXPECT_EQ(end < 0, stop);
    }
  }
}

// A search that rules out literals ahead is asked once a walk is among
// them, and the walk still takes exactly the decisions of a walk alone,
// both threads walking forwards and back through the stretches.
TEST(SharedWalk, TakesTheLiteralsASearchRulesOutAhead) {
  for (const int64_t size : {int64_t(100000), int64_t(3 << 20)}) {
    SCOPED_TRACE(size);
    std::atomic<int64_t> probed{0};
    const ProbedSearch search{{9}, &probed};
    Steps steps;
    walkGreedily(0, size, search, [&](int64_t r, const Decision& d) {
      EXPECT_EQ(d.position, search(r).position);
      steps.push_back({r, d.length});
      return true;
    });
    EXPECT_EQ(steps, walkAlone(search, 0, size));
    EXPECT_GT(probed.load(), 1000);  // long copies jump over some stretches
  }
}

TEST(SharedWalk, StopsWhenTheFirstThreadIsTold) {
  const MadeUpSearch search{7};
  Steps alone = walkAlone(search, 0, 3 << 20);
  const size_t stopAt = alone.size() * 3 / 4;  // well inside the second thread's segments
  Steps steps;
  const int64_t end = walkGreedily(
      0, 3 << 20, search,
      [&](int64_t r, const Decision& d) {
        if (steps.size() == stopAt) return false;
        steps.push_back({r, d.length});
        return true;
      });
  EXPECT_EQ(end, -1);
  alone.resize(stopAt);
  EXPECT_EQ(steps, alone);
}

}  // namespace
}  // namespace plenvok::test
