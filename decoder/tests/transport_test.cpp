// Compressed patches: the transport form of an archive, coded by the encoder,
// restores that archive byte for byte with the old file, and nothing else:
// damaged data, a wrong old file or a plain archive never pass for it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>

#include "common/text.h"
#include "common/transport_format.h"
#include "decode_helpers.h"
#include "round_trip_helpers.h"
#include "decoder/plenvok_decode.h"
#include "decoder/transport_restore.h"
#include "encoder/plenvok_encode.h"
#include "encoder/transport_coder.h"

namespace plenvok {
namespace {

using namespace test;
namespace fs = std::filesystem;

// Runs the transport coder on an archive against the source and gathers every piece it emits into
// one buffer, through a sink that always accepts. A result other than kCompressOk fails the test
// without stopping it, and whatever was emitted is still returned.
Bytes code(const Bytes& archive, const Bytes& source) {
  Bytes out;
  EXPECT_EQ(codeTransport(archive, source,
                          [&](const uint8_t* p, size_t n) {
                            out.insert(out.end(), p, p + n);
                            return true;
                          }),
            kCompressOk);
  return out;
}

// What a restore reports, together with every byte the output callback received. The run writes
// before it compares checksums, so the bytes can be present even when the result is not
// kRestoreOk.
struct Restored {
  RestoreResult result;
  Bytes archive;
};

// Restores from any stream of the given size, with the old file offered from memory. The sink
// always accepts, so kRestoreCannotWrite cannot come from here.
Restored restore(ByteStream& in, size_t size, const Bytes& source) {
  MemorySource old(source.data(), source.size());
  Restored r;
  r.result = restoreArchive(in, size, &old, [&](const uint8_t* p, size_t n) {
    r.archive.insert(r.archive.end(), p, p + n);
    return true;
  });
  return r;
}
// Same restore, read from a transport held in memory.
Restored restore(const Bytes& transport, const Bytes& source) {
  MemoryStream in(transport.data(), transport.size());
  return restore(in, transport.size(), source);
}

// Archives with every kind of command the format can hold, at the edges of
// what each field takes: the coding must give every one back exactly.
TEST(Transport, RestoresEveryKindOfCommandExactly) {
  // text is the 300 source bytes from offset 100 up to 399; it is handed to describe() with the
  // source.
  const Bytes source = randomBytes(5000, 1);
  const Bytes text(source.begin() + 100, source.begin() + 400);
  // A literal that equals the source except for one flipped bit in its middle byte, so it differs
  // from the source only there.
  auto edited = [&](size_t from, size_t n) {
    Bytes b(source.begin() + from, source.begin() + from + n);
    b[n / 2] ^= 0x40;  // close to the source: coded against it
    return b;
  };
  struct Case {
    const char* what;
    bool thalvex;
    std::function<void(ArchiveBuilder&)> commands;
  } cases[] = {
      {"copies from E, near and far, runs against the source", false,
       [&](ArchiveBuilder& a) {
         // Copies continue from the expected position, jump near to 4000 and 48, and go far to
         // 4099; the edited runs sit right before copies.
         a.copy(0, 1000).literal(edited(1000, 24)).copy(1024, 500).literal(edited(1520, 7)).copy(1536, 64);
         a.literal(text).copy(4000, 100).copy(48, 33).copy(4096 + 3, 17);
       }},
      {"empty and longest runs, escaped lengths, positions past the source and wrapping", false,
       [&](ArchiveBuilder& a) {
         // Field edges: an empty run, a 65535-byte run, very long copy lengths, and a copy at
         // 0xFFFFFFF0, far past the 5000-byte source.
         a.literal(Bytes{}).literal(randomBytes(65535, 2)).copy(16, 0xFFF10).copy(0xFFFFFFF0u, 0xFFF0F);
         a.literal(edited(10, 300)).copy(4992, 64).literal(Bytes(40, 0)).copy(0, 4).copy(7, 0x1FFFF3);
       }},
      {"a run before a copy from E that starts off the grid", false,
       [&](ArchiveBuilder& a) { a.copy(3, 10).literal(edited(13, 5)).copy(18, 40); }},
      {"copies from the target", true,
       [&](ArchiveBuilder& a) {
         // Target copies need the flag set: the restore refuses kOpCopyTarget when the header's
         // engine is 0.
         a.literal(text).copy(0, 300, true).copy(900, 50).copy(2, 70000, true).literal(edited(950, 30));
         a.copy(980, 20).copy(0xFFFFFF00u, 16, true);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The flag chooses whether the archive may hold target copies.
    ArchiveBuilder builder(c.thalvex);
    c.commands(builder);
    builder.describe(source, text);
    const Bytes archive = builder.bytes();
    const Bytes transport = code(archive, source);
    const Restored restored = restore(transport, source);
    EXPECT_EQ(restored.result, kRestoreOk);
    EXPECT_TRUE(restored.archive == archive);
    // Read through a stream that only reads, as from a file.
    ReadOnlyStream file(transport);
    const Restored fromFile = restore(file, transport.size(), source);
    EXPECT_EQ(fromFile.result, kRestoreOk);
    EXPECT_TRUE(fromFile.archive == archive);
  }
}

// Each test gets its own temporary folder, named after the test, emptied at start and removed at
// the end.
class TransportFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() /
           ("plenvok-transport-" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  fs::path encode(const Bytes& source, const Bytes& target, uint8_t engine, uint8_t level = 4) {
    writeAll(dir_ / "old.bin", source);
    writeAll(dir_ / "new.bin", target);
    // Overwrites old.bin and new.bin on every call and encodes them into patch.pvk, so each call
    // replaces the last archive.
    EXPECT_EQ(encodeFiles(dir_ / "old.bin", dir_ / "new.bin", dir_ / "patch.pvk", engine, level), 0);
    return dir_ / "patch.pvk";
  }
  int32_t compress(const fs::path& archive, const fs::path& source, const fs::path& out) {
    // The encoder's C entry, which takes UTF-16 paths.
    return PlenvokEncodeCompressPatch(archive.u16string().c_str(), source.u16string().c_str(),
                                      out.u16string().c_str(), nullptr, nullptr);
  }
  int decodeFile(const fs::path& patch, const fs::path& source, const fs::path& target) {
    return decodeFiles(source, patch, target);
  }
  // Sorted file names in the folder, so a test can prove that failed calls left no output behind.
  std::vector<fs::path> files() const {
    std::vector<fs::path> names;
    for (const auto& entry : fs::directory_iterator(dir_)) names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    return names;
  }

  fs::path dir_;
};

// Moved, edited, inserted and repeated pieces, as in real releases.
void generatedPair(uint32_t seed, Bytes& source, Bytes& target) {
  // The first 100000 source bytes are mapped onto seven letters. The target starts with the second
  // half of the source and 3000 fresh bytes. It then takes 151 slices of 990 bytes, stepping by
  // 997, so 7 bytes are dropped before each inserted byte. Last come 89990 bytes repeated from its
  // own start.
  source = randomBytes(300000, seed);
  for (size_t i = 0; i < 100000; i += 1) source[i] = uint8_t('a' + (source[i] % 7));  // text-like
  target.assign(source.begin() + 150000, source.end());
  const Bytes fresh = randomBytes(3000, seed + 1);
  target.insert(target.end(), fresh.begin(), fresh.end());
  for (size_t at = 0; at < 150000; at += 997) {  // inserted and changed bytes, shifting the rest
    target.insert(target.end(), source.begin() + at, source.begin() + at + 990);
    target.push_back(uint8_t(at));
  }
  const Bytes repeated(target.begin() + 10, target.begin() + 90000);  // repeated far back
  target.insert(target.end(), repeated.begin(), repeated.end());
}

// The whole way, on files: encode, compress, then decode the compressed
// patch (the main entry restores it first) and restore its archive.
TEST_F(TransportFiles, CompressedPatchesDecodeAndRestoreTheirArchives) {
  Bytes source, target;
  generatedPair(3, source, target);
  for (const uint8_t engine : {0, 1}) {
    for (const uint8_t level : {0, 4, 10}) {
      SCOPED_TRACE("engine " + std::to_string(engine) + " level " + std::to_string(level));
      const fs::path archive = encode(source, target, engine, level);
      ASSERT_EQ(compress(archive, dir_ / "old.bin", dir_ / "patch.pvkz"), kCompressOk);
      // The compressed form must be strictly smaller than the archive it holds.
      EXPECT_LT(fs::file_size(dir_ / "patch.pvkz"), fs::file_size(archive));
      ASSERT_EQ(decodeFile(dir_ / "patch.pvkz", dir_ / "old.bin", dir_ / "rebuilt.bin"), 0);
      EXPECT_TRUE(readAll(dir_ / "rebuilt.bin") == target);
      // Restores the archive itself from the compressed file; it must equal the encoder's archive
      // byte for byte.
      ASSERT_EQ(PlenvokDecodeRestoreArchive((dir_ / "patch.pvkz").u16string().c_str(),
                                            (dir_ / "old.bin").u16string().c_str(),
                                            (dir_ / "restored.pvk").u16string().c_str()),
                kRestoreOk);
      EXPECT_TRUE(readAll(dir_ / "restored.pvk") == readAll(archive));
      PatchHeader fromArchive{}, fromCompressed{};
      EXPECT_EQ(PlenvokDecodeReadHeader(archive.u16string().c_str(), 0, &fromArchive), 0);
      EXPECT_EQ(PlenvokDecodeReadHeader((dir_ / "patch.pvkz").u16string().c_str(), 0, &fromCompressed), 0);
      // The header entry must read the same header from either form of the patch.
      EXPECT_EQ(std::memcmp(&fromArchive, &fromCompressed, sizeof fromArchive), 0);
    }
  }
  const Bytes unrelated = randomBytes(2000, 77);
  // Pairs with nothing to share, one identical and one fully different, only have to rebuild; no
  // size gain is asked of them.
  for (const auto& [from, to] : {std::pair{unrelated, unrelated}, {unrelated, randomBytes(3000, 78)}}) {
    const fs::path archive = encode(from, to, 0);
    ASSERT_EQ(compress(archive, dir_ / "old.bin", dir_ / "patch.pvkz"), kCompressOk);
    ASSERT_EQ(decodeFile(dir_ / "patch.pvkz", dir_ / "old.bin", dir_ / "rebuilt.bin"), 0);
    EXPECT_TRUE(readAll(dir_ / "rebuilt.bin") == to);
  }
}

// Damage anywhere is found: a restore of damaged data never reports success
// unless it gives the very archive back.
TEST(Transport, DamageIsNeverTakenForTheArchive) {
  Bytes source, target;
  generatedPair(5, source, target);
  ArchiveBuilder builder;
  builder.copy(0, 5000).literal(Bytes(source.begin() + 5000, source.begin() + 5100)).copy(5100, 20000);
  builder.literal(Bytes(target.begin(), target.begin() + 3000)).copy(77000, 3000).describe(source, target);
  const Bytes archive = builder.bytes();
  const Bytes good = code(archive, source);
  ASSERT_EQ(restore(good, source).result, kRestoreOk);
  size_t refused = 0, tried = 0;
  // Every byte of the first 400, then every seventh, each flipped at its lowest bit and then at
  // its highest.
  for (size_t at = 0; at < good.size(); at += at < 400 ? 1 : 7) {
    for (const uint8_t flip : {0x01, 0x80}) {
      Bytes bad = good;
      bad[at] ^= flip;
      const Restored r = restore(bad, source);
      ++tried;
      // A damaged transport may only report success if it gives back the very archive.
      if (r.result != kRestoreOk) ++refused;
      else EXPECT_TRUE(r.archive == archive) << "byte " << at << " flipped by " << int(flip);
    }
  }
  // More than 90% of the flips must be refused outright.
  EXPECT_GT(refused, tried * 9 / 10);
  // Cuts at zero, a few bytes, half, and one byte short.
  for (const size_t cut : {size_t(0), size_t(3), size_t(20), good.size() / 2, good.size() - 1}) {
    const Bytes shorter(good.begin(), good.begin() + cut);
    EXPECT_NE(restore(shorter, source).result, kRestoreOk) << cut;
  }
  Bytes longer = good;
  longer.push_back(0);
  // One extra byte breaks the stored-size check in the restore's first step, so the result is
  // exactly kRestoreDamaged.
  EXPECT_EQ(restore(longer, source).result, kRestoreDamaged);
  // A plain archive is not a transport and is reported as not compressed.
  EXPECT_EQ(restore(archive, source).result, kRestoreNotCompressed);
  Bytes newer = good;
  // Raising byte 4 by one above kTransportVersion must ask for a newer decoder.
  newer[4] = kTransportVersion + 1;
  EXPECT_EQ(restore(newer, source).result, kRestoreNeedsNewerDecoder);
}

// The old file is checked before any of it is used: another file gives
// nothing at all, whatever entry takes the patch.
TEST_F(TransportFiles, OnlyTheOldFileRestoresTheArchive) {
  Bytes source, target;
  generatedPair(9, source, target);
  const fs::path archive = encode(source, target, 0);
  ASSERT_EQ(compress(archive, dir_ / "old.bin", dir_ / "patch.pvkz"), kCompressOk);
  const Bytes transport = readAll(dir_ / "patch.pvkz");
  Bytes other = source;
  // Same size as the source, one bit different, so only its checksum betrays it.
  other[123456] ^= 1;
  MemoryStream in(transport.data(), transport.size());
  MemorySource wrong(other.data(), other.size());
  bool written = false;
  // The callback records any write; the wrong source must be refused before a single byte is
  // handed on.
  EXPECT_EQ(restoreArchive(in, transport.size(), &wrong, [&](const uint8_t*, size_t) { return written = true; }),
            kRestoreWrongSource);
  EXPECT_FALSE(written);

  writeAll(dir_ / "other.bin", other);
  // The main decode entry refuses the flipped file by checksum and the one-byte-shorter file by
  // size.
  EXPECT_EQ(decodeFile(dir_ / "patch.pvkz", dir_ / "other.bin", dir_ / "rebuilt.bin"), kDecodeSourceChecksumDiffers);
  writeAll(dir_ / "short.bin", Bytes(other.begin(), other.end() - 1));
  EXPECT_EQ(decodeFile(dir_ / "patch.pvkz", dir_ / "short.bin", dir_ / "rebuilt.bin"), kDecodeSourceSizeDiffers);
  EXPECT_EQ(PlenvokDecodeRestoreArchive((dir_ / "patch.pvkz").u16string().c_str(),
                                        (dir_ / "other.bin").u16string().c_str(),
                                        (dir_ / "restored.pvk").u16string().c_str()),
            kRestoreWrongSource);
  // The encoder also refuses to compress against the wrong file.
  EXPECT_EQ(compress(archive, dir_ / "other.bin", dir_ / "again.pvkz"), kCompressWrongSource);
  fs::remove(dir_ / "rebuilt.bin");
  // After rebuilt.bin is removed, no refused call may have left a file behind, such as
  // restored.pvk or again.pvkz.
  EXPECT_EQ(files(), (std::vector<fs::path>{"new.bin", "old.bin", "other.bin", "patch.pvk", "patch.pvkz", "short.bin"}));

  // Damage that only the restore can find ends the job before anything is decoded.
  Bytes damaged = transport;
  // A flipped bit near the end of the compressed data, which only the restore can find.
  damaged[damaged.size() - 3] ^= 0x10;
  writeAll(dir_ / "patch.pvkz", damaged);
  EXPECT_EQ(decodeFile(dir_ / "patch.pvkz", dir_ / "old.bin", dir_ / "rebuilt.bin"), kDecodeCompressedDamaged);
}

// The same releases as the round-trip tests, this time checking that each archive comes back from
// its compressed form; skipped when the files are absent.
TEST_F(TransportFiles, RealReleases) {
  const fs::path folder = fs::path(PLENVOK_SOURCE_DIR) / ".cache" / "pairs";
  const std::pair<const char*, const char*> pairs[] = {{"esbuild-0.19.0", "esbuild-0.19.2"},
                                                       {"typescript-5.3.3.js", "typescript-5.4.5.js"}};
  for (const auto& [from, to] : pairs) {
    if (!fs::exists(folder / from) || !fs::exists(folder / to))
      GTEST_SKIP() << "real pairs not available; tools/fetch_pairs.sh downloads them";
    SCOPED_TRACE(to);
    for (const uint8_t engine : {0, 1}) {
      const fs::path archive = encode(readAll(folder / from), readAll(folder / to), engine);
      ASSERT_EQ(compress(archive, folder / from, dir_ / "patch.pvkz"), kCompressOk);
      ASSERT_EQ(PlenvokDecodeRestoreArchive((dir_ / "patch.pvkz").u16string().c_str(),
                                            (folder / from).u16string().c_str(),
                                            (dir_ / "restored.pvk").u16string().c_str()),
                kRestoreOk);
      EXPECT_TRUE(readAll(dir_ / "restored.pvk") == readAll(archive));
    }
  }
}

}  // namespace
}  // namespace plenvok
