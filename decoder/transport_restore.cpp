/*
 * Rebuilds a plain archive from its compressed transport form, and checks it on the way.
 * Restorer::run reads the transport head and the archive header, then checks the old file against
 * the recorded size and checksum before using any of its bytes. It then restores every command
 * stream into memory, resolves each command's position and checks the totals against the recorded
 * sizes. Only after that does it write the archive: the header, two counts, the literal bytes and
 * the command streams laid out again. All output passes through ArchiveWriter, which keeps a
 * running checksum, and the result is kRestoreOk only when that checksum matches the recorded one.
 */
#include "transport_restore.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "common/checksum.h"
#include "common/command_codec.h"
#include "common/patch_header.h"
#include "common/payload_unpacker.h"
#include "common/transport_format.h"

namespace plenvok {
namespace {

// kChunk (64 KiB) is the smallest step by which stream memory grows and the size of scratch
// buffers. kOutputBuffer (256 KiB) is the writer's buffer and the first capacity of
// ArchiveInMemory.
constexpr size_t kChunk = size_t(1) << 16;
constexpr size_t kOutputBuffer = size_t(1) << 18;
// Streams numbered 0 up to and including TargetDistances are the command streams that loadCommands
// restores whole.
constexpr size_t kCommandStreams = size_t(TransportStream::TargetDistances) + 1;

// Memory taken with malloc, so that running out is a result and not the end
// of the program (the installer program has no exceptions).
class Memory {
 public:
  Memory() = default;
  ~Memory() { std::free(data_); }
  Memory(const Memory&) = delete;
  Memory& operator=(const Memory&) = delete;
  // A size of 0 still asks realloc for one byte, so that a null return always means failure. On
  // failure the old block and size stay as they were.
  bool resize(size_t size) {
    void* grown = std::realloc(data_, size ? size : 1);
    if (!grown) return false;
    data_ = static_cast<uint8_t*>(grown);
    size_ = size;
    return true;
  }
  uint8_t* data() const { return data_; }
  size_t size() const { return size_; }

 private:
  uint8_t* data_ = nullptr;
  size_t size_ = 0;
};

RestoreResult fromUnpack(UnpackResult result) {
  return result == UnpackResult::NoMemory ? kRestoreNoMemory : kRestoreDamaged;
}

// The bytes of one stream, restored from LZMA or read as they are stored.
class StreamReader {
 public:
  // Stored-as-is streams and empty streams need no LZMA setup; the rest are opened on the payload
  // reader at their position.
  UnpackResult open(ByteStream& in, int64_t position, const StreamSizes& sizes) {
    in_ = &in;
    position_ = position;
    left_ = sizes.restored;
    asIs_ = sizes.storedAsIs();
    return asIs_ || sizes.restored == 0 ? UnpackResult::Ok
                                        : lzma_.open(in, position, sizes.stored, sizes.restored);
  }
  uint64_t left() const { return asIs_ ? left_ : lzma_.left(); }
  // A stored-as-is read seeks every time because the raw and diff readers share one input stream
  // and take turns in writeLiterals. A read longer than what is left counts as damage.
  UnpackResult read(uint8_t* out, size_t n) {
    if (!asIs_) return lzma_.read(out, n);
    if (n > left_ || !in_->seek(position_) || in_->read(out, n) != n) return UnpackResult::Damaged;
    position_ += int64_t(n);
    left_ -= n;
    return UnpackResult::Ok;
  }

 private:
  PayloadReader lzma_;
  ByteStream* in_ = nullptr;
  int64_t position_ = 0;
  uint64_t left_ = 0;
  bool asIs_ = false;
};

// A command as the transport gives it, with its position resolved: a copy's
// start, a coded literal run's base in the source.
struct Command {
  // Up to 36 bits for a copy length, at most 0xFFFF for a run checked in loadCommands.
  uint64_t length;
  uint32_t position;
  uint8_t op;
};

// Totals gathered while loading. literals counts all run bytes, raw the bytes of raw runs, copies
// the number of copies, and escapes the copies whose length code is escaped. All four feed the
// archive-size check and writeStreams.
struct Counts {
  uint64_t literals = 0, raw = 0, copies = 0, escapes = 0;
};

// Bytes of whole 64-bit words needed for `bits` bits: 65 bits take 2 words, 16 bytes; 0 bits take
// 0.
uint64_t wordBytes(uint64_t bits) { return (bits + 63) / 64 * 8; }

// Copies from the source are the op codes from kOpCopyExpected through kOpCopyFar; target copies
// fall outside that range.
bool isSourceCopy(uint8_t op) { return op >= kOpCopyExpected && op <= kOpCopyFar; }

// The archive's bytes, collected in a buffer and handed on with their checksum.
class ArchiveWriter {
 public:
  explicit ArchiveWriter(const ArchiveOutput& out) : out_(out) {}
  // Must succeed before any write, since room() and bytes() use the buffer directly.
  bool open() { return buffer_.resize(kOutputBuffer); }
  // Room for n bytes (at most the buffer's size); commit() takes them.
  uint8_t* room(size_t n) {
    // n must not exceed kOutputBuffer, or the pointer returned would run past the buffer.
    if (kOutputBuffer - used_ < n) flush();
    return buffer_.data() + used_;
  }
  void commit(size_t n) { used_ += n; }
  void byte(uint8_t b) {
    *room(1) = b;
    commit(1);
  }
  void le32(uint32_t v) {
    uint8_t* p = room(4);
    for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
    commit(4);
  }
  // Little-endian, low 32 bits first.
  void le64(uint64_t v) {
    le32(static_cast<uint32_t>(v));
    le32(static_cast<uint32_t>(v >> 32));
  }
  // Splits long input across flushes, so it takes any length, unlike room().
  void bytes(const uint8_t* p, size_t n) {
    while (n > 0) {
      if (used_ == kOutputBuffer) flush();
      const size_t piece = std::min(n, kOutputBuffer - used_);
      std::memcpy(buffer_.data() + used_, p, piece);
      used_ += piece;
      p += piece;
      n -= piece;
    }
  }
  // Every byte enters the checksum, even after the sink has failed. After the first failure the
  // sink is not called again, but the byte count and checksum keep going.
  void flush() {
    sum_ = adler32Update(sum_, buffer_.data(), used_);
    if (used_ && !failed_ && !out_(buffer_.data(), used_)) failed_ = true;
    used_ = 0;
  }
  bool failed() const { return failed_; }
  uint32_t checksum() const { return sum_; }

 private:
  const ArchiveOutput& out_;
  Memory buffer_;
  size_t used_ = 0;
  uint32_t sum_ = kChecksumSeed;
  bool failed_ = false;
};

class Restorer {
 public:
  // start_ is where the transport begins in the stream; every offset in the layout is relative to
  // it.
  Restorer(ByteStream& in, SourceInput* source) : in_(in), source_(source), start_(in.tell()) {}

  // The order matters: the source is checked before any of its bytes are used, and the commands
  // are fully checked before anything is written. With no source, the streams are only checked and
  // nothing is written.
  RestoreResult run(uint64_t storedSize, const ArchiveOutput& out) {
    if (RestoreResult r = readFront(storedSize); r != kRestoreOk) return r;
    if (source_) {
      uint32_t sum = 0;
      if (source_->size() != header_.sourceSize || !sourceChecksum(*source_, sum) || sum != header_.sourceChecksum)
        return kRestoreWrongSource;
    }
    if (RestoreResult r = loadCommands(); r != kRestoreOk) return r;
    if (!source_) return checkLiterals();
    ArchiveWriter writer(out);
    if (!writer.open()) return kRestoreNoMemory;
    // The archive starts with its header copied as read, then the command count and the literal
    // byte count.
    writer.bytes(headerBytes_, layout_.head.headerSize);
    writer.le32(layout_.commandCount);
    writer.le32(layout_.literalByteCount);
    if (RestoreResult r = writeLiterals(writer); r != kRestoreOk) return r;
    writeStreams(writer);
    writer.flush();
    if (writer.failed()) return kRestoreCannotWrite;
    // Bytes already handed on are not taken back; only the final comparison decides whether they
    // form the recorded archive.
    return writer.checksum() == layout_.head.archiveChecksum ? kRestoreOk : kRestoreDamaged;
  }

 private:
  // Streams lie back to back in enum order after streamsOffset: stream 2 starts at streamsOffset
  // plus the stored sizes of streams 0 and 1.
  int64_t streamAt(TransportStream s) const {
    uint64_t at = layout_.streamsOffset;
    for (size_t i = 0; i < size_t(s); ++i) at += layout_.streams[i].stored;
    return start_ + int64_t(at);
  }
  const StreamSizes& sizes(TransportStream s) const { return layout_.streams[size_t(s)]; }

  // The transport's head, the archive's header and the stream table.
  RestoreResult readFront(uint64_t storedSize) {
    switch (readTransportLayout(in_, layout_)) {
      case TransportHeadResult::Ok: break;
      case TransportHeadResult::NotTransport: return kRestoreNotCompressed;
      case TransportHeadResult::NewerVersion: return kRestoreNeedsNewerDecoder;
      case TransportHeadResult::Damaged: return kRestoreDamaged;
    }
    const uint32_t headerSize = layout_.head.headerSize;
    // The caller's stored size must match the layout's, and the archive header follows right after
    // the transport head.
    if (layout_.storedSize() != storedSize || !in_.seek(start_ + int64_t(kTransportHeadSize)) ||
        in_.read(headerBytes_, headerSize) != headerSize)
      return kRestoreDamaged;
    MemoryStream header(headerBytes_, headerSize);
    const int headerResult = readPatchHeader(header, header_);
    if (headerResult == kHeaderNeedsNewerDecoder) return kRestoreNeedsNewerDecoder;
    // The header parser must use exactly headerSize bytes, no fewer.
    if (headerResult != kHeaderOk || header.tell() != int64_t(headerSize)) return kRestoreDamaged;
    const uint64_t commands = layout_.commandCount;
    // The command count must be between 1 and 0x7FFFFFFF, the ops stream must hold one byte per
    // command, and the two literal streams together must hold the recorded literal byte count.
    if (commands == 0 || commands > 0x7FFFFFFF || sizes(TransportStream::Ops).restored != commands ||
        uint64_t(sizes(TransportStream::RawLiterals).restored) + sizes(TransportStream::DiffLiterals).restored !=
            layout_.literalByteCount)
      return kRestoreDamaged;
    // A stream is empty in both its stored and restored forms or in neither.
    for (const StreamSizes& s : layout_.streams)
      if ((s.restored == 0) != (s.stored == 0)) return kRestoreDamaged;
    return kRestoreOk;
  }

  RestoreResult loadStream(TransportStream s, Memory& out) {
    if (sizes(s).restored == 0) return out.resize(0) ? kRestoreOk : kRestoreNoMemory;
    StreamReader reader;
    if (UnpackResult r = reader.open(in_, streamAt(s), sizes(s)); r != UnpackResult::Ok) return fromUnpack(r);
    // Grown as the bytes arrive, so that a size that lies takes no memory.
    size_t done = 0;
    while (reader.left() > 0) {
      // The buffer grows by at least kChunk and otherwise by what is already read, so it doubles:
      // 65536, then 131072, then 262144 bytes, capped by what is left.
      const size_t n = size_t(std::min<uint64_t>(reader.left(), std::max(kChunk, done)));
      if (!out.resize(done + n)) return kRestoreNoMemory;
      if (UnpackResult r = reader.read(out.data() + done, n); r != UnpackResult::Ok) return fromUnpack(r);
      done += n;
    }
    return kRestoreOk;
  }

  // Restores the command streams and resolves every command, checking that
  // they fit together and give an archive of the recorded size.
  RestoreResult loadCommands() {
    // Cursors record any overrun instead of stopping; failure and leftover bytes are checked once,
    // after the loop.
    Memory streams[kCommandStreams];
    StreamCursor cursors[kCommandStreams];
    for (size_t i = 0; i < kCommandStreams; ++i) {
      if (RestoreResult r = loadStream(TransportStream(i), streams[i]); r != kRestoreOk) return r;
      cursors[i] = StreamCursor({streams[i].data(), streams[i].size()});
    }
    // commandCount is at most 0x7FFFFFFF here, so the byte count fits.
    if (!commands_.resize(size_t(layout_.commandCount) * sizeof(Command))) return kRestoreNoMemory;
    auto cursor = [&cursors](TransportStream s) -> StreamCursor& { return cursors[size_t(s)]; };
    const bool thalvex = header_.engine != 0;
    Positions at;
    Command* c = commandList();
    for (uint32_t i = 0; i < layout_.commandCount; ++i, ++c) {
      c->op = cursor(TransportStream::Ops).byte();
      if (isLiteralOp(c->op)) {
        // When the next op is a copy at the expected position, the run's length comes from the
        // aligned position, the coded length and one LowBits byte, and must not exceed 0xFFFF.
        // peek() leaves the op for the next turn.
        const uint64_t length = cursor(TransportStream::LiteralLengths).varint(16);
        c->length = length;
        if (cursor(TransportStream::Ops).peek() == kOpCopyExpected &&
            (!lengthFromAligned(at.expected, length, cursor(TransportStream::LowBits).byte(), c->length) ||
             c->length > 0xFFFF))
          return kRestoreDamaged;
        // Every run starts based at E; runs coded before a source copy are based again in
        // resolveBasesBeforeCopies.
        c->position = at.expected;
        counts_.literals += c->length;
        if (c->op == kOpLiteralRaw) counts_.raw += c->length;
        at.literal(static_cast<uint32_t>(c->length));
        continue;
      }
      switch (c->op) {
        case kOpCopyExpected: c->position = at.expected; break;
        case kOpCopyNear: {
          // Near copies are a zigzag-signed block count and a low nibble, taken relative to the
          // expected position.
          const int32_t blocks = unzigzag(uint32_t(cursor(TransportStream::NearBlocks).varint(32)));
          const uint8_t low = cursor(TransportStream::LowBits).byte();
          if (low >= 16) return kRestoreDamaged;
          c->position = nearPosition(at.expected, blocks, low);
          break;
        }
        case kOpCopyFar: {
          const uint32_t high = cursor(TransportStream::FarBlocks).bigEndian32();
          const uint8_t low = cursor(TransportStream::LowBits).byte();
          if (high >> 28 || low >= 16) return kRestoreDamaged;
          // Far copies join 28 high bits with a 4-bit low part: high 0x100 and low 3 give 0x1003.
          c->position = high << 4 | low;
          break;
        }
        case kOpCopyTarget:
          if (!thalvex) return kRestoreDamaged;
          // Target copies count back from the current target position; the subtraction wraps
          // modulo 2^32.
          c->position = at.target - uint32_t(cursor(TransportStream::TargetDistances).varint(32));
          break;
        default: return kRestoreDamaged;
      }
      // Escaped lengths are counted because each one adds four bytes to the extras stream.
      c->length = cursor(TransportStream::CopyLengths).varint(36);
      ++counts_.copies;
      counts_.escapes += encodeCopyLength(c->length).escaped;
      if (c->op == kOpCopyTarget) at.targetCopy(c->length);
      else at.sourceCopy(c->position, c->length);
    }
    // Every stream must be fully used without overrun; leftover bytes count as damage.
    for (const StreamCursor& s : cursors)
      if (s.failed() || !s.atEnd()) return kRestoreDamaged;
    const uint64_t n = layout_.commandCount;
    // Mirrors writeStreams. Header, two counts, the literal bytes, then per stream a 4-byte length
    // plus its bytes. Those are: flag words, target-flag words (engine only), 4 bytes per copy
    // position, n high bytes, n low bytes, and one extra byte per copy plus 4 per escape. With 3
    // commands, 1 unescaped copy, engine 0 and 10 literal bytes, that is header + 57.
    const uint64_t archiveSize = layout_.head.headerSize + 8 + counts_.literals + 4 + wordBytes(n) +
                                 (thalvex ? 4 + wordBytes(counts_.copies) : 0) + 4 + 4 * counts_.copies + 4 + n +
                                 4 + n + 4 + counts_.copies + 4 * counts_.escapes;
    if (counts_.literals != layout_.literalByteCount || counts_.raw != sizes(TransportStream::RawLiterals).restored ||
        archiveSize != layout_.head.archiveSize)
      return kRestoreDamaged;
    resolveBasesBeforeCopies();
    return kRestoreOk;
  }

  // A run coded against the next source copy takes that copy's position
  // minus the distance to it; with no source copy after it, it keeps E.
  void resolveBasesBeforeCopies() {
    bool next = false;
    uint32_t nextPosition = 0, distance = 0;
    // Walks backwards, so each run has already seen the nearest source copy after it. distance
    // sums the lengths of the commands in between, target copies included. With runs of 5 and 3
    // before a source copy at 100, the 3-byte run is based at 97 and the 5-byte run, if coded
    // before a copy, at 92.
    for (Command* c = commandList() + layout_.commandCount; c-- != commandList();) {
      if (isSourceCopy(c->op)) {
        next = true;
        nextPosition = c->position;
        distance = 0;
        continue;
      }
      distance += static_cast<uint32_t>(c->length);
      // The subtraction may wrap; addSource treats positions past the source's end as zeros.
      if (c->op == kOpLiteralBeforeCopy && next) c->position = nextPosition - distance;
    }
  }

  // The command buffer holds commandCount Command records end to end.
  Command* commandList() const { return reinterpret_cast<Command*>(commands_.data()); }

  // Without a source: the literal streams must restore their sizes all the same.
  RestoreResult checkLiterals() {
    Memory scratch;
    if (!scratch.resize(kChunk)) return kRestoreNoMemory;
    for (TransportStream s : {TransportStream::RawLiterals, TransportStream::DiffLiterals}) {
      StreamReader reader;
      UnpackResult r = reader.open(in_, streamAt(s), sizes(s));
      while (r == UnpackResult::Ok && reader.left() > 0)
        r = reader.read(scratch.data(), size_t(std::min<uint64_t>(kChunk, reader.left())));
      if (r != UnpackResult::Ok) return fromUnpack(r);
    }
    return kRestoreOk;
  }

  // Adds the source bytes at `base` onward to a run's coded bytes; bytes
  // beyond the source's end count as 0.
  bool addSource(uint8_t* bytes, size_t n, uint32_t base, Memory& scratch) {
    const uint64_t size = source_->size();
    const size_t inSource = base < size ? size_t(std::min<uint64_t>(n, size - base)) : 0;
    const uint8_t* from = source_->view(base, inSource);
    if (!from && inSource) {
      if (!scratch.data() && !scratch.resize(kChunk)) return false;
      if (source_->readAt(base, scratch.data(), inSource) != inSource) return false;
      from = scratch.data();
    }
    // Byte-wise addition modulo 256.
    for (size_t j = 0; j < inSource; ++j) bytes[j] = static_cast<uint8_t>(bytes[j] + from[j]);
    return true;
  }

  // Runs are written in command order. Raw runs come from the raw stream and all others from the
  // diff stream plus the source bytes at their base. Every byte is then XORed with kLiteralMask.
  RestoreResult writeLiterals(ArchiveWriter& writer) {
    StreamReader raw, diff;
    for (auto [stream, reader] : {std::pair{TransportStream::RawLiterals, &raw}, {TransportStream::DiffLiterals, &diff}})
      if (UnpackResult r = reader->open(in_, streamAt(stream), sizes(stream)); r != UnpackResult::Ok)
        return fromUnpack(r);
    Memory scratch;
    const Command* end = commandList() + layout_.commandCount;
    for (const Command* c = commandList(); c != end; ++c) {
      if (!isLiteralOp(c->op) || c->length == 0) continue;
      const size_t n = size_t(c->length);
      // The run is restored in place in the writer's buffer and only counted once commit() runs.
      uint8_t* bytes = writer.room(n);
      if (UnpackResult r = (c->op == kOpLiteralRaw ? raw : diff).read(bytes, n); r != UnpackResult::Ok)
        return fromUnpack(r);
      if (c->op != kOpLiteralRaw && !addSource(bytes, n, c->position, scratch)) return kRestoreCannotReadSource;
      for (size_t j = 0; j < n; ++j) bytes[j] ^= kLiteralMask;
      writer.commit(n);
    }
    return kRestoreOk;
  }

  // The command streams of the archive, each a u32 length and its bytes.
  void writeStreams(ArchiveWriter& writer) {
    const Command* begin = commandList();
    const Command* end = begin + layout_.commandCount;
    auto word = [&writer](uint64_t w) { writer.le64(w); };
    BitWordWriter bits;
    // First stream: one bit per command, set for copies.
    writer.le32(static_cast<uint32_t>(wordBytes(layout_.commandCount)));
    for (const Command* c = begin; c != end; ++c) bits.push(!isLiteralOp(c->op), word);
    bits.finish(word);
    // Only archives with a nonzero engine carry a second bit stream, one bit per copy, set for
    // target copies.
    if (header_.engine != 0) {
      writer.le32(static_cast<uint32_t>(wordBytes(counts_.copies)));
      for (const Command* c = begin; c != end; ++c)
        if (!isLiteralOp(c->op)) bits.push(c->op == kOpCopyTarget, word);
      bits.finish(word);
    }
    // Positions are stored as differences from the previous copy's position, modulo 2^32:
    // positions 1000, 1600 and 400 give 1000, 600 and 0xFFFFFB50.
    writer.le32(static_cast<uint32_t>(4 * counts_.copies));
    uint32_t previous = 0;
    for (const Command* c = begin; c != end; ++c) {
      if (isLiteralOp(c->op)) continue;
      writer.le32(c->position - previous);
      previous = c->position;
    }
    // Two byte streams, high bytes first and then low bytes, one byte per command. Runs give the
    // bytes of their length, copies the bytes of their length code.
    for (const bool high : {true, false}) {
      writer.le32(layout_.commandCount);
      for (const Command* c = begin; c != end; ++c) {
        if (isLiteralOp(c->op)) {
          writer.byte(static_cast<uint8_t>(high ? c->length >> 8 : c->length));
        } else {
          const CopyLengthCode code = encodeCopyLength(c->length);
          writer.byte(high ? code.high : code.low);
        }
      }
    }
    // The extras stream holds each copy's extra bytes, which sum to copies plus four per escape,
    // as this length says.
    writer.le32(static_cast<uint32_t>(counts_.copies + 4 * counts_.escapes));
    for (const Command* c = begin; c != end; ++c) {
      if (isLiteralOp(c->op)) continue;
      const CopyLengthCode code = encodeCopyLength(c->length);
      writer.bytes(code.extra, size_t(code.extraCount));
    }
  }

  ByteStream& in_;
  SourceInput* source_;
  int64_t start_;
  TransportLayout layout_;
  uint8_t headerBytes_[kMaxArchiveHeaderSize];
  alignas(8) PatchHeader header_{};  // its words are read in place
  Memory commands_;
  Counts counts_;
};

}  // namespace

// Runs one restore. A null source only checks the transport and writes nothing.
RestoreResult restoreArchive(ByteStream& in, uint64_t storedSize, SourceInput* source,
                                    const ArchiveOutput& out) {
  Restorer restorer(in, source);
  return restorer.run(storedSize, out);
}

ArchiveInMemory::~ArchiveInMemory() { std::free(data_); }

// Capacity starts at kOutputBuffer and doubles until n fits: empty, appending 300000 gives 524288.
// When doubling would overflow, it takes exactly size_ + n.
bool ArchiveInMemory::append(const uint8_t* bytes, size_t n) {
  if (n > capacity_ - size_) {
    if (n > SIZE_MAX - size_) return false;
    size_t wanted = capacity_ ? capacity_ : kOutputBuffer;
    while (wanted < size_ + n) wanted = wanted > SIZE_MAX / 2 ? size_ + n : 2 * wanted;
    void* grown = std::realloc(data_, wanted);
    if (!grown) return false;
    data_ = static_cast<uint8_t*>(grown);
    capacity_ = wanted;
  }
  std::memcpy(data_ + size_, bytes, n);
  size_ += n;
  return true;
}

// A failed append stops the sink, and its result is then given as kRestoreNoMemory rather than the
// kRestoreCannotWrite the restore reports.
RestoreResult restoreArchive(ByteStream& in, uint64_t storedSize, SourceInput& source, ArchiveInMemory& out) {
  bool noMemory = false;
  const RestoreResult result = restoreArchive(in, storedSize, &source, [&](const uint8_t* bytes, size_t n) {
    noMemory = !out.append(bytes, n);
    return !noMemory;
  });
  return noMemory ? kRestoreNoMemory : result;
}

}  // namespace plenvok
