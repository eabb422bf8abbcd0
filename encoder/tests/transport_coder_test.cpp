// The transport coder takes only archives that it can give back byte for
// byte: intact ones, laid out exactly as the engines write them, together
// with the old file they were made from.
#include <gtest/gtest.h>

#include <functional>

#include "common/text.h"
#include "encoder/archive_commands.h"
#include "encoder/transport_coder.h"
#include "encoder_test_support.h"
#include "testing/archive_builder.h"

namespace plenvok::test {
namespace {

// Codes with an output that accepts and drops every byte, so only the returned result is compared.
CompressResult codeOf(const Bytes& archive, const Bytes& source) {
  return codeTransport(archive, source, [](const uint8_t*, size_t) { return true; });
}

// Each case builds an archive, calls describe with the source for both arguments, optionally
// damages the bytes and expects one result; the tail checks a source that is not the old file.
TEST(TransportCoder, TakesOnlyArchivesItCanGiveBack) {
  const Bytes source = randomBytes(3000, 4);
  struct Case {
    const char* what;
    std::function<void(ArchiveBuilder&)> build;
    std::function<void(Bytes&)> damage;
    CompressResult expected;
  } cases[] = {
      {"as the engines write it", [](ArchiveBuilder& a) { a.copy(0, 100).literal("new").copy(112, 64); }, {},
       kCompressOk},
      {"a quotient above 0xFFF0 without escape", [](ArchiveBuilder& a) { a.rawCopy(0, 0xFFF5, 3); }, {},
       kCompressUnusualArchive},
      {"a remainder of 16", [](ArchiveBuilder& a) { a.rawCopy(0, 10, 16); }, {}, kCompressUnusualArchive},
      {"an escaped quotient that fits the short code",
       [](ArchiveBuilder& a) {
         // Replaces the high, low and extra segments with hand-written bytes so that the copy's
         // quotient is escaped although the short code could hold it.
         a.copy(0, 20);
         a.replaceSegment[kHigh] = a.replaceSegment[kLow] = a.replaceSegment[kExtra] = true;
         a.replacement[kHigh] = {0xFF};
         a.replacement[kLow] = {0xFF};
         a.replacement[kExtra] = {0, 0, 0, 1, 4};
       },
       {}, kCompressUnusualArchive},
      {"a bit set behind the last command",
       [](ArchiveBuilder& a) {
         // Only the flags segment is replaced, setting a bit after the flag the one literal
         // command uses.
         a.literal("ab");
         a.replaceSegment[kFlags] = true;
         a.replacement[kFlags] = {1, 0, 0, 0, 0, 0, 0, 0};
       },
       {}, kCompressUnusualArchive},
      {"a length byte more than the commands take",
       [](ArchiveBuilder& a) {
         // The extra segment gets more length bytes than the one copy reads.
         a.copy(0, 40);
         a.replaceSegment[kExtra] = true;
         a.replacement[kExtra] = {8, 0};
       },
       {}, kCompressUnusualArchive},
      {"a byte behind the last stream", [](ArchiveBuilder& a) { a.literal("x"); },
       [](Bytes& b) { b.push_back(0); }, kCompressNotAnArchive},
      {"a damaged header", [](ArchiveBuilder& a) { a.literal("x"); }, [](Bytes& b) { b[40] ^= 1; },
       kCompressNotAnArchive},
      {"no commands", [](ArchiveBuilder&) {}, {}, kCompressNotAnArchive},
  };
  for (const Case& c : cases) {
    ArchiveBuilder builder;
    c.build(builder);
    builder.describe(source, source);
    Bytes archive = builder.bytes();
    // Damage is applied to the finished bytes, after the builder has laid them out.
    if (c.damage) c.damage(archive);
    EXPECT_EQ(codeOf(archive, source), c.expected) << c.what;
  }
  // An intact archive is refused when the source differs in its last byte or is one byte short,
  // since the coder checks both the size and the checksum held in the archive header.
  ArchiveBuilder builder;
  builder.copy(0, 100).describe(source, source);
  Bytes other = source;
  other[2999] ^= 1;
  EXPECT_EQ(codeOf(builder.bytes(), other), kCompressWrongSource);
  EXPECT_EQ(codeOf(builder.bytes(), Bytes(source.begin(), source.end() - 1)), kCompressWrongSource);
}

// The file entry writes beside its output and never over one of its inputs.
TEST(TransportCoder, TheFileEntryLeavesItsInputsAlone) {
  ScratchDir dir;
  const Bytes source = randomBytes(3000, 5);
  ArchiveBuilder builder;
  builder.copy(0, 1000).literal("changed").copy(1008, 1992).describe(source, source);
  const Bytes archive = builder.bytes();
  writeAll(dir / "old.bin", source);
  writeAll(dir / "patch.pvk", archive);
  // Calls the file entry with no progress callback and no user data.
  auto compress = [&](const char* from, const char* old, const char* to) {
    return PlenvokEncodeCompressPatch((dir / from).u16string().c_str(), (dir / old).u16string().c_str(),
                                      (dir / to).u16string().c_str(), nullptr, nullptr);
  };
  // An output that names one of the inputs is refused.
  EXPECT_EQ(compress("patch.pvk", "old.bin", "patch.pvk"), kCompressCannotWrite);
  EXPECT_EQ(compress("patch.pvk", "old.bin", "old.bin"), kCompressCannotWrite);
  // A missing archive and a missing source give different results.
  EXPECT_EQ(compress("missing.pvk", "old.bin", "out.pvkz"), kCompressCannotReadArchive);
  EXPECT_EQ(compress("patch.pvk", "missing.bin", "out.pvkz"), kCompressCannotReadSource);
  // The failed calls left both inputs as they were.
  EXPECT_EQ(readAll(dir / "patch.pvk"), archive);
  EXPECT_EQ(readAll(dir / "old.bin"), source);
  // An existing three-byte output must be replaced by the coded result.
  writeAll(dir / "out.pvkz", {1, 2, 3});
  // The callback stores each reported percent through the user pointer, so this ends up holding
  // the last one.
  double last = -1;
  EXPECT_EQ(PlenvokEncodeCompressPatch((dir / "patch.pvk").u16string().c_str(),
                                       (dir / "old.bin").u16string().c_str(), (dir / "out.pvkz").u16string().c_str(),
                                       [](double percent, void* user) { *static_cast<double*>(user) = percent; },
                                       &last),
            kCompressOk);
  EXPECT_EQ(last, 100.0);
  EXPECT_GT(readAll(dir / "out.pvkz").size(), 3u);
  size_t files = 0;
  // Counts regular files: the old file, the archive and the output.
  for (const auto& entry : fs::directory_iterator(dir.path)) files += entry.is_regular_file();
  EXPECT_EQ(files, 3u);  // no partial file left beside
}

}  // namespace
}  // namespace plenvok::test
