// Compressed installer payloads: what the packer makes, the unpacker restores
// exactly, and a payload that does not restore exactly the archive the record
// describes is refused.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <vector>

#include "common/byte_stream.h"
#include "common/payload_packer.h"
#include "common/installer_file.h"
#include "common/payload_unpacker.h"

namespace plenvok {
namespace {

using Bytes = std::vector<uint8_t>;

Bytes pack(const Bytes& archive) {
  Bytes payload;
  MemoryStream in(archive.data(), archive.size());
  uint64_t reported = 0;
  const PackResult result = packPayload(
      in, archive.size(),
      [&](const uint8_t* bytes, size_t n) {
        payload.insert(payload.end(), bytes, bytes + n);
        return true;
      },
      [&](uint64_t done) { reported = done; });
  EXPECT_EQ(result, PackResult::Ok);
  EXPECT_LE(reported, archive.size());
  return payload;
}

UnpackResult unpack(const Bytes& payload, uint64_t storedSize, uint64_t archiveSize, Bytes& archive) {
  archive.clear();
  MemoryStream in(payload.data(), payload.size());
  return unpackPayload(in, storedSize, archiveSize, [&](const uint8_t* bytes, size_t n) {
    archive.insert(archive.end(), bytes, bytes + n);
    return true;
  });
}

// Random bytes with repeats in them, as archives of real changes have.
Bytes archiveLike(size_t size, unsigned seed) {
  std::mt19937 random(seed);
  Bytes bytes;
  while (bytes.size() < size) {
    if (bytes.size() > 64 && random() % 3 == 0) {
      const size_t from = random() % (bytes.size() - 32), length = 4 + random() % 28;
      for (size_t i = 0; i < length; ++i) bytes.push_back(bytes[from + i]);
    } else {
      bytes.push_back(static_cast<uint8_t>(random() % 40));
    }
  }
  bytes.resize(size);
  return bytes;
}

TEST(Payload, RestoresEveryArchiveExactly) {
  const Bytes cases[] = {Bytes{42}, archiveLike(1000, 1), archiveLike(300000, 2), Bytes(200000, 7),
                         [] {  // incompressible: the payload is a little larger than the archive
                           std::mt19937 random(3);
                           Bytes b(70000);
                           for (auto& x : b) x = static_cast<uint8_t>(random());
                           return b;
                         }()};
  for (const Bytes& archive : cases) {
    SCOPED_TRACE(archive.size());
    const Bytes payload = pack(archive);
    Bytes restored;
    ASSERT_EQ(unpack(payload, payload.size(), archive.size(), restored), UnpackResult::Ok);
    EXPECT_EQ(restored, archive);
  }
  const Bytes repetitive(200000, 7);
  EXPECT_LT(pack(repetitive).size(), 1000u);
}

// A payload must restore exactly the archive's length and end exactly with
// its stored bytes; otherwise it is damaged.
TEST(Payload, RefusesLengthsThatLieAndCutOrExtendedStreams) {
  const Bytes archive = archiveLike(100000, 4);
  const Bytes payload = pack(archive);
  const uint64_t stored = payload.size(), size = archive.size();
  Bytes restored, longer = payload;
  longer.push_back(0);
  struct Case {
    const char* what;
    const Bytes& bytes;
    uint64_t stored, size;
  } cases[] = {
      {"archive length one short", payload, stored, size - 1},
      {"archive length one over", payload, stored, size + 1},
      {"archive length doubled", payload, stored, 2 * size},
      {"stored length one short", payload, stored - 1, size},
      {"stored length beyond the file", payload, stored + 100, size},
      {"a byte after the stream", longer, stored + 1, size},
      {"properties only", payload, 5, size},
      {"no properties", payload, 3, size},
      {"empty archive", payload, stored, 0},
  };
  for (const Case& c : cases) EXPECT_EQ(unpack(c.bytes, c.stored, c.size, restored), UnpackResult::Damaged) << c.what;
}

// Damage inside the stream either fails the stream or changes the bytes
// (which the record's checksum then catches); it never passes for the archive.
TEST(Payload, DamageNeverRestoresTheArchive) {
  const Bytes archive = archiveLike(50000, 5);
  const Bytes payload = pack(archive);
  for (size_t at : {size_t(0), size_t(5), size_t(6), payload.size() / 2, payload.size() - 1}) {
    Bytes damaged = payload;
    damaged[at] ^= 0x10;
    Bytes restored;
    const UnpackResult result = unpack(damaged, damaged.size(), archive.size(), restored);
    EXPECT_TRUE(result != UnpackResult::Ok || restored != archive) << at;
  }
}

// The dictionary a payload claims is never allocated beyond the archive's size.
// The dictionary size comes from the file: one larger than any builder
// writes is damage, refused before any memory is taken for it; one within
// that bound gets no more memory than the bytes restored, which is all any
// valid stream reaches back over.
TEST(Payload, TheDictionaryIsBoundByTheBuilderAndByWhatIsRestored) {
  const Bytes archive = archiveLike(20000, 6);
  const Bytes good = pack(archive);
  struct Case {
    uint32_t claimed;
    UnpackResult expected;
  } cases[] = {{0xFFFFFFFF, UnpackResult::Damaged}, {kLargestLzmaDictionary + 1, UnpackResult::Damaged},
               {kLargestLzmaDictionary, UnpackResult::Ok}};
  for (const Case& c : cases) {
    Bytes payload = good;
    for (int i = 0; i < 4; ++i) payload[1 + i] = uint8_t(c.claimed >> (8 * i));
    Bytes restored;
    EXPECT_EQ(unpack(payload, payload.size(), archive.size(), restored), c.expected) << c.claimed;
    if (c.expected == UnpackResult::Ok) EXPECT_EQ(restored, archive);
  }
  // Only the head, as an installer checks itself before it looks for its file.
  MemoryStream in(good.data(), good.size());
  Bytes head;
  EXPECT_EQ(unpackPayload(
                in, good.size(), archive.size(),
                [&](const uint8_t* bytes, size_t n) { return head.insert(head.end(), bytes, bytes + n), true; }, 5000),
            UnpackResult::Ok);
  EXPECT_EQ(head, Bytes(archive.begin(), archive.begin() + 5000));
}

// A reader hands out the restored bytes in whatever pieces it is asked for,
// and at the last of them checks that the stream ended with its stored bytes.
TEST(Payload, AReaderReadsInPiecesAndNoticesDamage) {
  const Bytes random = archiveLike(200000, 3);
  Bytes text = random;
  text.insert(text.end(), random.begin(), random.begin() + 100000);  // something to find again
  const Bytes stored = pack(text);
  {
    MemoryStream in(stored.data(), stored.size());
    PayloadReader reader;
    ASSERT_EQ(reader.open(in, 0, stored.size(), text.size()), UnpackResult::Ok);
    Bytes back(text.size());
    size_t at = 0;
    UnpackResult result = UnpackResult::Ok;
    for (size_t piece = 1; at < back.size() && result == UnpackResult::Ok; piece = piece * 3 + 1) {
      const size_t n = std::min(piece, back.size() - at);
      result = reader.read(back.data() + at, n);
      at += n;
    }
    EXPECT_EQ(result, UnpackResult::Ok);
    EXPECT_EQ(back, text);
    EXPECT_EQ(reader.left(), 0u);
  }
  Bytes damaged = stored;
  damaged[damaged.size() / 2] ^= 0x55;
  MemoryStream in(damaged.data(), damaged.size());
  PayloadReader reader;
  ASSERT_EQ(reader.open(in, 0, damaged.size(), text.size()), UnpackResult::Ok);
  Bytes back(text.size());
  EXPECT_TRUE(reader.read(back.data(), back.size()) != UnpackResult::Ok || back != text);
}

TEST(Payload, AWriterThatRefusesStopsTheWork) {
  const Bytes archive = archiveLike(200000, 7);
  const Bytes payload = pack(archive);
  MemoryStream in(payload.data(), payload.size());
  size_t calls = 0;
  EXPECT_EQ(unpackPayload(in, payload.size(), archive.size(), [&](const uint8_t*, size_t) { return ++calls < 2; }),
            UnpackResult::CannotWrite);
  EXPECT_EQ(calls, 2u);
  MemoryStream source(archive.data(), archive.size());
  EXPECT_EQ(packPayload(source, archive.size(), [](const uint8_t*, size_t) { return false; }), PackResult::CannotWrite);
  MemoryStream shortSource(archive.data(), 1000);
  EXPECT_EQ(packPayload(shortSource, archive.size(), [](const uint8_t*, size_t) { return true; }),
            PackResult::CannotRead);
}

}  // namespace
}  // namespace plenvok
