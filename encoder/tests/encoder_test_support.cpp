/*
 * Helpers shared by the encoder tests: a scratch directory for each encode, a recorder hooked into
 * the job's message callback, an encode that passes byte buffers through files, a parser that
 * splits an archive into header, literal bytes, streams and decoded commands, a rebuild that
 * replays those commands, and a block builder that forces a chosen block hash. encode writes both
 * inputs into a ScratchDir, runs PlenvokEncodeMain and reads the patch back. The tests then hand
 * that archive to parseArchive and its result to rebuild.
 */
#include "encoder_test_support.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <fstream>
#include <iterator>
#include <random>

#include "common/block_hash.h"
#include "common/byte_stream.h"
#include "common/command_codec.h"
#include "common/patch_header.h"
#include "common/text.h"
#include "testing/encode_job.h"

namespace plenvok::test {

ScratchDir::ScratchDir() {
  // The static counter keeps names distinct within one process, even when constructed
  // concurrently. The gtest seed and the random_device value make clashes between processes
  // unlikely.
  static std::atomic<int> counter{0};
  path = fs::temp_directory_path() /
         ("plenvok-encoder-test-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "-" +
          std::to_string(counter++) + "-" + std::to_string(std::random_device{}()));
  fs::create_directories(path);
}

ScratchDir::~ScratchDir() {
  // The error_code overload keeps the destructor from throwing when removal fails.
  std::error_code ignored;
  fs::remove_all(path, ignored);
}

std::vector<Message> Recorder::withoutProgress() const {
  std::vector<Message> out;
  // Progress messages of both engines are dropped; all other messages keep their order.
  for (const Message& m : messages)
    if (m.id != kEncodeMsgStandardProgress && m.id != kEncodeMsgThalvexProgress) out.push_back(m);
  return out;
}

namespace {

int32_t PLENVOK_STDCALL recordMessage(uint32_t id, uint32_t value, double stage, uint32_t overall, void* user) {
  // Every message reaching the recorder is expected to carry value 0.
  EXPECT_EQ(value, 0u);
  auto* recorder = static_cast<Recorder*>(user);
  recorder->messages.push_back({id, stage, overall});
  // The recorder's answer becomes the callback's return value, or 0 when no answer is set.
  return recorder->answer ? recorder->answer(recorder->messages.back()) : 0;
}

}  // namespace

EncodeJobParams makeParams(const fs::path& source, const fs::path& target, const fs::path& patch, uint8_t engine,
                           uint8_t level, Recorder* recorder) {
  EncodeJobParams p = encodeJobFor(source, target, patch, engine, level);
  // Without a recorder the params keep whatever callback encodeJobFor set.
  if (recorder) {
    p.callback = recordMessage;
    p.userData = recorder;
  }
  return p;
}

int32_t encode(const Bytes& source, const Bytes& target, Bytes& archive, uint8_t engine, uint8_t level) {
  ScratchDir dir;
  writeAll(dir / "old.bin", source);
  writeAll(dir / "new.bin", target);
  const EncodeJobParams p = makeParams(dir / "old.bin", dir / "new.bin", dir / "patch.bin", engine, level);
  const int32_t result = PlenvokEncodeMain(&p);
  // The patch is read even when the result is nonzero, so callers see whatever was written.
  archive = readAll(dir / "patch.bin");
  return result;
}

namespace {

// Little-endian read that does not depend on the host's byte order.
uint32_t le32(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }

}  // namespace

ParsedArchive parseArchive(const Bytes& archive) {
  ParsedArchive out;
  MemoryStream in(archive.data(), archive.size());
  // Each early return leaves ok unset; ok is assigned only after every stream has been decoded.
  if (readPatchHeader(in, out.header) != kHeaderOk) return out;
  size_t at = size_t(in.tell());
  // After the header come the command count and the literal byte count as two 32-bit words, then
  // the literals XORed with kLiteralMask, then 5 streams (engine 0) or 6, each prefixed by its
  // 32-bit size.
  if (at + 8 > archive.size()) return out;
  out.commandCount = le32(&archive[at]);
  out.literalByteCount = le32(&archive[at + 4]);
  at += 8;
  if (at + out.literalByteCount > archive.size()) return out;
  for (uint32_t i = 0; i < out.literalByteCount; ++i) out.literalBytes.push_back(archive[at + i] ^ kLiteralMask);
  at += out.literalByteCount;
  const int streamCount = out.header.engine ? 6 : 5;
  for (int s = 0; s < streamCount; ++s) {
    if (at + 4 > archive.size()) return out;
    const uint32_t n = le32(&archive[at]);
    at += 4;
    if (at + n > archive.size()) return out;
    out.streams.emplace_back(archive.begin() + at, archive.begin() + at + n);
    at += n;
  }
  // Bytes left after the last stream make the archive fail to parse.
  if (at != archive.size()) return out;

  const Bytes& flags = out.streams[0];
  const Bytes* kinds = out.header.engine ? &out.streams[1] : nullptr;
  // A nonzero engine adds the kinds stream at index 1, which shifts offsets, high, low and extra
  // up by one.
  const size_t base = out.header.engine ? 2 : 1;
  const Bytes &offsets = out.streams[base], &high = out.streams[base + 1], &low = out.streams[base + 2],
              &extra = out.streams[base + 3];
  if (high.size() != out.commandCount || low.size() != out.commandCount) return out;
  size_t flagWord = 0, kindWord = 0, offsetAt = 0, extraAt = 0;
  BitWordReader flagBits, kindBits;
  uint64_t position = 0;
  // Reads 8 bytes in host order. A short tail reads as zero but still advances i by 8, so an
  // overrun shows up in the final flagWord and kindWord checks.
  auto word = [](const Bytes& b, size_t& i) {
    uint64_t w = 0;
    if (i + 8 <= b.size()) std::memcpy(&w, &b[i], 8);
    i += 8;
    return w;
  };
  for (uint32_t c = 0; c < out.commandCount; ++c) {
    if (flagWord >= flags.size() + 8) return out;
    Command cmd{};
    cmd.copy = flagBits.take([&] { return word(flags, flagWord); });
    if (!cmd.copy) {
      cmd.length = shortLengthQ(high[c], low[c]);
    } else {
      if (kinds) cmd.fromTarget = kindBits.take([&] { return word(*kinds, kindWord); });
      if (offsetAt + 4 > offsets.size()) return out;
      // Offsets are deltas from the previous copy's position and wrap at 32 bits: after position
      // 100, a delta of 0xFFFFFFF0 gives 84.
      position = uint32_t(position + le32(&offsets[offsetAt]));
      offsetAt += 4;
      cmd.position = position;
      uint32_t q = shortLengthQ(high[c], low[c]);
      // An escaped length takes its quantity from 4 extra bytes. Every copy then takes one more
      // extra byte, e.g. 0xFFF0F is high FF, low F0, extra 0F.
      if (isEscapedLength(high[c], low[c])) {
        if (extraAt + 4 > extra.size()) return out;
        q = escapedLengthQ(&extra[extraAt]);
        extraAt += 4;
      }
      if (extraAt >= extra.size()) return out;
      cmd.length = copyLength(q, extra[extraAt++]);
    }
    out.commands.push_back(cmd);
  }
  // ok requires each stream to be consumed exactly, with nothing left over.
  out.ok = offsetAt == offsets.size() && extraAt == extra.size() && flagWord == flags.size() &&
           (!kinds || kindWord == kinds->size());
  return out;
}

bool rebuild(const ParsedArchive& archive, const Bytes& source, Bytes& target) {
  target.clear();
  size_t literalAt = 0;
  for (const Command& c : archive.commands) {
    if (!c.copy) {
      if (literalAt + c.length > archive.literalBytes.size()) return false;
      target.insert(target.end(), archive.literalBytes.begin() + literalAt,
                    archive.literalBytes.begin() + literalAt + c.length);
      literalAt += c.length;
    } else if (c.fromTarget) {
      if (c.position + c.length > target.size()) return false;
      // The check above keeps the range inside bytes already rebuilt. Copying byte by byte avoids
      // inserting a range of target into itself while reallocation could move it.
      for (uint64_t i = 0; i < c.length; ++i) target.push_back(target[c.position + i]);
    } else {
      if (c.position + c.length > source.size()) return false;
      target.insert(target.end(), source.begin() + c.position, source.begin() + c.position + c.length);
    }
  }
  // Unused literal bytes make the rebuild fail.
  return literalAt == archive.literalBytes.size();
}

Bytes blockWithCrc(const uint8_t prefix12[12], uint32_t crc) {
  // The CRC register after the prefix, then the last word chosen so that
  // 32 more steps land on the wanted register (undoing them one by one).
  constexpr uint32_t kPoly = 0x82F63B78;
  uint32_t state = 0xFFFFFFFF;
  for (int i = 0; i < 12; ++i) {
    state ^= prefix12[i];
    for (int k = 0; k < 8; ++k) state = (state >> 1) ^ ((state & 1) ? kPoly : 0);
  }
  // The register runs CRC-32C reflected with pre- and post-inversion, so ~crc undoes the final
  // inversion. Each backward step inverts one forward shift, using the poly's top bit to tell
  // which branch was taken.
  uint32_t wanted = ~crc;
  for (int k = 0; k < 32; ++k) wanted = (wanted & 0x80000000u) ? ((wanted ^ kPoly) << 1) | 1 : wanted << 1;
  const uint32_t last = wanted ^ state;
  Bytes block(prefix12, prefix12 + 12);
  for (int i = 0; i < 4; ++i) block.push_back(uint8_t(last >> (8 * i)));
  EXPECT_EQ(blockHashPortable(block.data()), crc);
  return block;
}

}  // namespace plenvok::test
