// A command stream pool that cannot allocate a block loses elements, and the
// archive it would write cannot be decoded: the job must fail.
//
// This program replaces the non-throwing array allocation, which the pools
// use for their blocks, with one that refuses blocks of a chosen size. It is
// a program of its own so that no other test runs with the replacement.
#include <gtest/gtest.h>

#include <atomic>
#include <cstddef>
#include <new>

#include "encoder_test_support.h"

namespace {
std::atomic<std::size_t> refusedSize{0};
}  // namespace

// Delegates to the throwing form, so that allocation and release stay the
// runtime's own pair (a sanitizer checks that they match).
void* operator new[](std::size_t bytes, const std::nothrow_t&) noexcept {
  if (bytes == refusedSize.load(std::memory_order_relaxed)) return nullptr;
  try {
    return ::operator new[](bytes);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

namespace plenvok::test {
namespace {

constexpr std::size_t kBytePoolBlock = 655360;  // the length streams' blocks

TEST(LostElement, FailsTheJobOfEitherEngine) {
  ScratchDir dir;
  const fs::path source = dir / "old.bin", target = dir / "new.bin", patch = dir / "patch.bin";
  Bytes bytes = randomBytes(200000, 7);
  writeAll(source, bytes);
  for (size_t i = 1000; i < bytes.size(); i += 9000) bytes[i] ^= 0x5A;
  writeAll(target, bytes);

  struct Case {
    uint8_t engine;
    uint32_t failure, success;
  };
  for (const Case& c : {Case{0, 0xD406, 0xD403}, Case{1, 0xD506, 0xD503}}) {
    Recorder recorder;
    EncodeJobParams params = makeParams(source, target, patch, c.engine, 4, &recorder);
    refusedSize = kBytePoolBlock;
    const int32_t result = PlenvokEncodeMain(&params);
    refusedSize = 0;
    EXPECT_EQ(result, 1) << "engine " << int(c.engine);
    ASSERT_FALSE(recorder.messages.empty());
    EXPECT_EQ(recorder.messages.back().id, c.failure);
    for (const Message& m : recorder.messages) EXPECT_NE(m.id, c.success);

    // The same job with memory to spare succeeds: the refusal was the cause.
    params = makeParams(source, target, patch, c.engine, 4, nullptr);
    EXPECT_EQ(PlenvokEncodeMain(&params), 0) << "engine " << int(c.engine);
  }
}

}  // namespace
}  // namespace plenvok::test
