/*
 * Checks that PieceSums gives the one-pass Adler-32 (adler32Update from kChecksumSeed) however the
 * pieces are summed. The pieces may go one by one from the end through sumPieceAt, in one sweep
 * through sumFromStart, or to both at once on two threads. The sizes cover one byte, exactly one
 * piece, a short last piece and nine whole pieces.
 */
#include "piece_sums.h"

#include <gtest/gtest.h>

#include <random>
#include <thread>
#include <vector>

namespace plenvok::test {
namespace {

std::vector<uint8_t> randomBytes(size_t size) {
  std::vector<uint8_t> bytes(size);
  // A fixed seed gives the same bytes on every call.
  std::mt19937 rng(7);
  for (uint8_t& b : bytes) b = uint8_t(rng());
  return bytes;
}

// However the pieces are shared out, the checksum is the one-pass one.
TEST(PieceSums, JoinsPiecesSummedByEitherThreadInOrder) {
  constexpr uint64_t kPiece = PieceSums::kPiece;
  for (const uint64_t size : {uint64_t(1), kPiece, 3 * kPiece + 123, 9 * kPiece}) {
    SCOPED_TRACE(testing::Message() << "size " << size);
    const std::vector<uint8_t> file = randomBytes(size);
    const uint32_t expected = adler32Update(kChecksumSeed, file.data(), size);
    const uint64_t pieces = (size + kPiece - 1) / kPiece;

    // From the end only, from the start only, and both at once.
    PieceSums fromEnd;
    ASSERT_TRUE(fromEnd.attach(file.data(), size));
    // `k-- > 0` walks the piece offsets from the last piece down to offset 0.
    for (uint64_t k = pieces; k-- > 0;) fromEnd.sumPieceAt(k * kPiece);
    fromEnd.sumFromStart();
    EXPECT_EQ(fromEnd.checksum(), expected);

    PieceSums fromStart;
    ASSERT_TRUE(fromStart.attach(file.data(), size));
    fromStart.sumFromStart();
    for (uint64_t k = pieces; k-- > 0;) fromStart.sumPieceAt(k * kPiece);
    EXPECT_EQ(fromStart.checksum(), expected);

    // Twenty rounds give the two threads different ways to overlap on the same pieces.
    for (int round = 0; round < 20; ++round) {
      PieceSums shared;
      ASSERT_TRUE(shared.attach(file.data(), size));
      std::thread helper([&] { shared.sumFromStart(); });
      for (uint64_t k = pieces; k-- > 0;) shared.sumPieceAt(k * kPiece);
      helper.join();
      EXPECT_EQ(shared.checksum(), expected);
    }
  }
}

}  // namespace
}  // namespace plenvok::test
