#include "common/piece_checksum.h"

#include <gtest/gtest.h>

#include <random>
#include <thread>
#include <vector>

#include "common/checksum.h"

namespace plenvok {
namespace {

std::vector<uint8_t> randomBytes(size_t size) {
  std::vector<uint8_t> bytes(size);
  std::mt19937 rng(7);
  for (uint8_t& b : bytes) b = uint8_t(rng());
  return bytes;
}

// However the pieces are shared out, the checksum is the one-pass one.
TEST(PieceChecksum, JoinsPiecesTakenByEitherThreadInOrder) {
  constexpr uint64_t kPiece = 256 * 1024;
  for (const uint64_t size : {uint64_t(1), kPiece, 3 * kPiece + 123, 9 * kPiece}) {
    SCOPED_TRACE(testing::Message() << "size " << size);
    const std::vector<uint8_t> bytes = randomBytes(size);
    const uint32_t expected = adler32Update(kChecksumSeed, bytes.data(), size);
    const uint64_t pieces = (size + kPiece - 1) / kPiece;

    // From the end a piece at a time, then the rest from the front.
    PieceChecksum fromEnd;
    ASSERT_TRUE(fromEnd.attach(bytes.data(), size, kPiece));
    for (uint64_t k = pieces; k-- > pieces / 2;) fromEnd.sumFromBack(k * kPiece);
    fromEnd.sumFromFront();
    EXPECT_EQ(fromEnd.joined(), expected);

    // From the front, with nothing left for the back.
    PieceChecksum fromFront;
    ASSERT_TRUE(fromFront.attach(bytes.data(), size, kPiece));
    fromFront.sumFromFront();
    fromFront.sumFromBack();
    EXPECT_EQ(fromFront.joined(), expected);

    // Both at once, the back a piece at a time as a linking thread does.
    for (int round = 0; round < 20; ++round) {
      PieceChecksum shared;
      ASSERT_TRUE(shared.attach(bytes.data(), size, kPiece));
      std::thread helper([&] { shared.sumFromFront(); });
      for (uint64_t k = pieces; k-- > 0;) shared.sumFromBack(k * kPiece);
      helper.join();
      EXPECT_EQ(shared.joined(), expected);
    }
  }
}

}  // namespace
}  // namespace plenvok
