/*
 * Turns an archive into its transport form, whose parts are split into streams that pack better.
 * The archive's commands are read and the source is checked against the size and checksum in the
 * archive header, because literal runs are coded as differences from source bytes. splitCommands
 * sorts each command's parts into per-kind streams, compressStream packs each one with the models
 * modelsFor picks, and the output gets a head, the archive's own header, counts, both sizes of
 * each stream, then the packed streams in order. codeTransport turns allocation failure into a
 * result code, and codeTransportFile feeds it from mapped files into an output handle.
 */
#include "transport_coder.h"

#include <algorithm>
#include <array>
#include <new>
#include <vector>

#include "archive_commands.h"
#include "common/checksum.h"
#include "common/payload_packer.h"
#include "common/platform/binary_file.h"
#include "common/platform/file_mapping.h"
#include "common/transport_format.h"

namespace plenvok {
namespace {

using Bytes = std::vector<uint8_t>;

// A source copy whose block lies fewer than this many blocks from E's has
// that distance stored, else its position.
constexpr int32_t kNearBlocks = 16;
// No position: a literal run with no source copy after it.
constexpr uint64_t kNoBase = uint64_t(1) << 32;

// One growing byte buffer per transport stream, indexed by the stream enum.
struct Streams {
  Bytes bytes[kTransportStreamCount];
  Bytes& operator[](TransportStream s) { return bytes[size_t(s)]; }
};

// Encodes into a buffer of the longest varint size, then appends only the bytes the encoder
// reports using.
void putVarint(Bytes& out, uint64_t value) {
  uint8_t b[kMaxVarintBytes];
  out.insert(out.end(), b, b + plenvok::putVarint(value, b));
}

// Bytes past the end of the source read as 0, so a base near or beyond its end still gives a
// difference for each literal byte.
uint8_t sourceByte(std::span<const uint8_t> source, uint64_t at) { return at < source.size() ? source[at] : 0; }

// For each literal run, the base it has when coded against the next source
// copy: that copy's position minus the distance to it (kNoBase when none follows).
std::vector<uint64_t> basesBeforeCopies(const std::vector<ArchiveCommand>& commands) {
  // Walks backwards so that each literal sees the next source copy already found; distance sums
  // the lengths of every command from the literal's start up to that copy, target copies included.
  // Example: a 5-byte literal, then a 3-byte target copy, then a source copy at 100 give the
  // literal the base 100 - 8 = 92.
  std::vector<uint64_t> bases(commands.size(), kNoBase);
  uint64_t next = kNoBase;
  uint32_t distance = 0;
  for (size_t i = commands.size(); i-- > 0;) {
    const ArchiveCommand& c = commands[i];
    if (c.kind == CommandKind::SourceCopy) {
      next = c.position;
      distance = 0;
      continue;
    }
    distance += static_cast<uint32_t>(c.length);
    if (c.kind == CommandKind::Literal && next != kNoBase) bases[i] = static_cast<uint32_t>(next - distance);
  }
  return bases;
}

// Splits the commands into the transport's streams. A literal run is coded
// against the source where at least half its bytes then become 0, from the
// base that makes more of them 0; otherwise it is stored as it is.
void splitCommands(const ArchiveCommands& archive, std::span<const uint8_t> source, Streams& s) {
  const std::vector<uint64_t> before = basesBeforeCopies(archive.commands);
  Positions at;
  size_t literalAt = 0;
  Bytes run, afterCopy, beforeCopy;
  for (size_t i = 0; i < archive.commands.size(); ++i) {
    const ArchiveCommand& c = archive.commands[i];
    switch (c.kind) {
      case CommandKind::Literal: {
        const size_t length = size_t(c.length);
        run.resize(length);
        afterCopy.resize(length);
        beforeCopy.resize(length);
        // afterBase continues the source from where the previous copy left it; a run with no
        // source copy after it uses this base for both choices.
        const uint32_t afterBase = at.expected;
        const uint32_t beforeBase = before[i] == kNoBase ? afterBase : static_cast<uint32_t>(before[i]);
        size_t afterZeros = 0, beforeZeros = 0;
        for (size_t j = 0; j < length; ++j) {
          // Literals are kept masked in the archive, so each byte is unmasked before it is coded.
          run[j] = archive.maskedLiterals[literalAt + j] ^ kLiteralMask;
          // Differences are taken modulo 256, so a byte equal to the source byte it lines up with
          // becomes 0.
          afterCopy[j] = static_cast<uint8_t>(run[j] - sourceByte(source, uint64_t(afterBase) + j));
          beforeCopy[j] = static_cast<uint8_t>(run[j] - sourceByte(source, uint64_t(beforeBase) + j));
          afterZeros += afterCopy[j] == 0;
          beforeZeros += beforeCopy[j] == 0;
        }
        uint8_t op = kOpLiteralRaw;
        // Example: a 10-byte run with 4 zeros after the copy and 5 before gives 2 * 5 = 10 >= 10,
        // so it is coded against the next copy; a tie keeps the base after the previous copy, and
        // an empty run stays raw.
        if (length > 0 && 2 * std::max(afterZeros, beforeZeros) >= length)
          op = afterZeros >= beforeZeros ? kOpLiteralAfterCopy : kOpLiteralBeforeCopy;
        const Bytes& coded = op == kOpLiteralRaw ? run : op == kOpLiteralAfterCopy ? afterCopy : beforeCopy;
        // Raw and difference-coded runs go to separate streams; the op byte says which base, if
        // any, was used.
        Bytes& literals = s[op == kOpLiteralRaw ? TransportStream::RawLiterals : TransportStream::DiffLiterals];
        literals.insert(literals.end(), coded.begin(), coded.end());
        s[TransportStream::Ops].push_back(op);
        // When the next source copy starts exactly where this run ends, counted from the expected
        // position, the run's length is stored as aligned blocks plus low bits instead of a plain
        // varint.
        const bool beforeExpected = i + 1 < archive.commands.size() &&
                                    archive.commands[i + 1].kind == CommandKind::SourceCopy &&
                                    archive.commands[i + 1].position == at.expected + uint32_t(length);
        if (beforeExpected) {
          const AlignedLength aligned = alignedLength(at.expected, static_cast<uint32_t>(length));
          putVarint(s[TransportStream::LiteralLengths], aligned.blocks);
          s[TransportStream::LowBits].push_back(aligned.low);
        } else {
          putVarint(s[TransportStream::LiteralLengths], length);
        }
        literalAt += length;
        at.literal(static_cast<uint32_t>(length));
        break;
      }
      case CommandKind::SourceCopy: {
        // A copy position is coded by its distance from the expected one: equal needs only the op,
        // a block distance within 15 either way is stored zigzagged with the low 4 bits, and
        // anything else stores the position shifted right by 4 as a big-endian word plus the low 4
        // bits.
        const int32_t blocks = nearBlocks(at.expected, c.position);
        if (c.position == at.expected) {
          s[TransportStream::Ops].push_back(kOpCopyExpected);
        } else if (blocks > -kNearBlocks && blocks < kNearBlocks) {
          s[TransportStream::Ops].push_back(kOpCopyNear);
          putVarint(s[TransportStream::NearBlocks], zigzag(blocks));
          s[TransportStream::LowBits].push_back(c.position & 15);
        } else {
          s[TransportStream::Ops].push_back(kOpCopyFar);
          const uint32_t high = c.position >> 4;
          const uint8_t word[4] = {uint8_t(high >> 24), uint8_t(high >> 16), uint8_t(high >> 8), uint8_t(high)};
          s[TransportStream::FarBlocks].insert(s[TransportStream::FarBlocks].end(), word, word + 4);
          s[TransportStream::LowBits].push_back(c.position & 15);
        }
        putVarint(s[TransportStream::CopyLengths], c.length);
        at.sourceCopy(c.position, c.length);
        break;
      }
      case CommandKind::TargetCopy:
        s[TransportStream::Ops].push_back(kOpCopyTarget);
        // Target copies store how far back the copy starts from the current target position.
        putVarint(s[TransportStream::TargetDistances], at.target - c.position);
        putVarint(s[TransportStream::CopyLengths], c.length);
        at.targetCopy(c.length);
        break;
    }
  }
}

// The LZMA models tried on a stream; the smallest result is kept. The
// literal streams are large and take the one model that suits them.
// A model: LZMA's literal context, literal position and position bits.
constexpr PackSettings model(int lc, int lp, int pb) {
  PackSettings settings;
  settings.literalContextBits = lc;
  settings.literalPositionBits = lp;
  settings.positionBits = pb;
  return settings;
}

// The 4-byte far-block words get the position bits that suit 4-byte alignment; every other
// non-literal stream tries four models.
std::span<const PackSettings> modelsFor(TransportStream stream) {
  static const PackSettings general[] = {model(3, 0, 2), model(0, 0, 0), model(1, 0, 0), model(0, 2, 2)};
  static const PackSettings words[] = {model(0, 2, 2)};
  static const PackSettings literals[] = {model(3, 0, 2)};
  switch (stream) {
    case TransportStream::FarBlocks: return words;
    case TransportStream::RawLiterals:
    case TransportStream::DiffLiterals: return literals;
    default: return general;
  }
}

CompressResult compressStream(const Bytes& bytes, std::span<const PackSettings> models, Bytes& stored,
                              const std::function<void(uint64_t)>& progress) {
  // An empty stream stores nothing, and its stored size of 0 is still written in the front.
  stored.clear();
  if (bytes.empty()) return kCompressOk;
  Bytes attempt;
  for (const PackSettings& model : models) {
    attempt.clear();
    MemoryStream in(bytes.data(), bytes.size());
    const PackResult result = packPayload(
        in, bytes.size(),
        [&](const uint8_t* p, size_t n) {
          attempt.insert(attempt.end(), p, p + n);
          return true;
        },
        &model == models.data() ? PackProgress(progress) : PackProgress(), model);
    if (result == PackResult::NoMemory) return kCompressNoMemory;
    // Any other packing failure is reported as a write failure.
    if (result != PackResult::Ok) return kCompressCannotWrite;
    if (stored.empty() || attempt.size() < stored.size()) stored.swap(attempt);
  }
  // The stored size therefore never exceeds the stream size that the front records.
  if (stored.size() >= bytes.size()) stored = bytes;  // stored as they are
  return kCompressOk;
}

// Little-endian, unlike the far-block words.
void put32(Bytes& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

CompressResult codeTransportUnguarded(std::span<const uint8_t> archive, std::span<const uint8_t> source,
                                             const TransportOutput& out, const TransportProgress& progress) {
  // The archive size goes into a 32-bit field of the head.
  if (archive.size() > 0xFFFFFFFFu) return kCompressTooLarge;
  ArchiveCommands commands;
  switch (readArchiveCommands(archive, commands)) {
    case ArchiveReadResult::Ok: break;
    case ArchiveReadResult::NotAnArchive: return kCompressNotAnArchive;
    case ArchiveReadResult::Unusual: return kCompressUnusualArchive;
    case ArchiveReadResult::NoMemory: return kCompressNoMemory;
  }
  // The literal runs are coded against the source: it must be the old file.
  if (source.size() != commands.header.sourceSize ||
      adler32Update(kChecksumSeed, source.data(), source.size()) != commands.header.sourceChecksum)
    return kCompressWrongSource;

  Streams streams;
  splitCommands(commands, source, streams);
  // Progress is measured in stream bytes before packing, summed across all streams.
  uint64_t total = 0, done = 0;
  for (const Bytes& s : streams.bytes) total += s.size();
  Bytes stored[kTransportStreamCount];
  for (size_t i = 0; i < kTransportStreamCount; ++i) {
    const Bytes& bytes = streams.bytes[i];
    const CompressResult result =
        compressStream(bytes, modelsFor(TransportStream(i)), stored[i], [&](uint64_t read) {
          // total is zero only when every stream is empty, and then the division is skipped.
          if (progress && total) progress(100.0 * double(done + read) / double(total));
        });
    if (result != kCompressOk) return result;
    done += bytes.size();
  }

  TransportHead head;
  head.version = kTransportVersion;
  head.archiveSize = static_cast<uint32_t>(archive.size());
  head.archiveChecksum = adler32Update(kChecksumSeed, archive.data(), archive.size());
  head.headerSize = commands.headerSize;
  std::array<uint8_t, kTransportHeadSize> headBytes;
  writeTransportHead(head, headBytes);
  Bytes front(headBytes.begin(), headBytes.end());
  // The archive's own header is copied as it is, followed by the command and literal byte counts
  // and each stream's unpacked and stored sizes.
  front.insert(front.end(), archive.begin(), archive.begin() + commands.headerSize);
  put32(front, static_cast<uint32_t>(commands.commands.size()));
  put32(front, commands.literalByteCount);
  for (size_t i = 0; i < kTransportStreamCount; ++i) {
    put32(front, static_cast<uint32_t>(streams.bytes[i].size()));
    put32(front, static_cast<uint32_t>(stored[i].size()));
  }
  if (!out(front.data(), front.size())) return kCompressCannotWrite;
  // Empty stored streams are skipped; their sizes in the front are zero.
  for (const Bytes& s : stored)
    if (!s.empty() && !out(s.data(), s.size())) return kCompressCannotWrite;
  if (progress) progress(100.0);
  return kCompressOk;
}

}  // namespace

CompressResult codeTransport(std::span<const uint8_t> archive, std::span<const uint8_t> source,
                                    const TransportOutput& out, const TransportProgress& progress) {
  // Vectors built while coding may throw on allocation; that becomes kCompressNoMemory instead of
  // leaving the call.
  try {
    return codeTransportUnguarded(archive, source, out, progress);
  } catch (const std::bad_alloc&) {
    return kCompressNoMemory;
  }
}

CompressResult codeTransportFile(const NativePath& archivePath, const NativePath& sourcePath, intptr_t output,
                                 const TransportProgress& progress) {
  FileMapping archive, source;
  // The archive is opened first, so when both inputs are missing the archive's failure is
  // reported.
  if (!archive.open(archivePath)) return kCompressCannotReadArchive;
  if (!source.open(sourcePath)) return kCompressCannotReadSource;
  BinaryFile file(1 << 20);
  // Writes go through a 1 MiB buffer onto the attached output handle.
  if (!file.attach(output)) return kCompressCannotWrite;
  const CompressResult result =
      codeTransport({archive.data(), size_t(archive.size())}, {source.data(), size_t(source.size())},
                    [&](const uint8_t* bytes, size_t n) { return file.write(bytes, n); }, progress);
  // A failed close turns success into kCompressCannotWrite, while an earlier error result is kept.
  if (!file.close() && result == kCompressOk) return kCompressCannotWrite;
  return result;
}

}  // namespace plenvok
