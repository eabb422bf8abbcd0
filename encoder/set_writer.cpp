#include "set_writer.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

#include "common/checksum.h"
#include "common/patch_set_paths.h"
#include "common/payload_packer.h"
#include "common/platform/binary_file.h"
#include "common/lzma_blocks.h"
#include "common/platform/file_replace.h"
#include "common/platform/folder.h"
#include "common/text.h"
#include "encode_job.h"

namespace plenvok::set_encoding {
namespace {

using namespace patch_set;

// How far ahead of the member being written patches are encoded: each
// waits in a scratch file (kept open, never named again) until the writer
// takes it.
constexpr size_t kWindow = 64;
constexpr size_t kPiece = size_t(1) << 16;

struct EncodeContext {
  std::atomic<uint64_t>* encoded;
  const std::atomic<bool>* cancel;
  uint64_t targetSize;
  uint64_t reported = 0;
};

int32_t PLENVOK_STDCALL onEncodeMessage(uint32_t id, uint32_t, double stagePercent, uint32_t, void* user) {
  auto* c = static_cast<EncodeContext*>(user);
  if (id == kEncodeMsgStandardProgress || id == kEncodeMsgThalvexProgress) {
    const uint64_t now = std::min(c->targetSize, uint64_t(stagePercent / 100.0 * double(c->targetSize)));
    if (now > c->reported) {
      *c->encoded += now - c->reported;
      c->reported = now;
    }
  }
  return *c->cancel ? kEncodeCancel : 0;
}

// The patches of a set, encoded on worker threads in the order the writer
// takes them, at most kWindow ahead of it.
class Encoders {
 public:
  enum class State { Waiting, Done, Failed, NoMemory };

  Encoders(std::vector<PendingMember>& pending, const MemberSettings& settings, WriteCounters& counters,
           NativePath scratchFolder, std::atomic<bool>& cancel)
      : pending_(pending),
        settings_(settings),
        counters_(counters),
        scratchFolder_(std::move(scratchFolder)),
        cancel_(cancel),
        slots_(pending.size()),
        begun_(pending.size(), false) {}
  ~Encoders() { stop(); }

  void start() {
    size_t patches = 0;
    for (const PendingMember& m : pending_) patches += m.patch;
    const unsigned n = unsigned(std::min<size_t>(std::max(1u, settings_.threads), patches));
    for (unsigned i = 0; i < n; ++i) threads_.emplace_back([this] {
      // One index per thread, its memory kept from one member to the next.
      SourceBlockIndex index(searchDepthForLevel(settings_.level));
      work(index);
    });
  }
  void stop() {
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    changed_.notify_all();
    for (std::thread& t : threads_) t.join();
    threads_.clear();
  }

  // Waits, calling tick() now and then, until patch i is encoded.
  State waitFor(size_t i, const std::function<bool()>& tick) {
    std::unique_lock lock(mutex_);
    // The writer is here: the window reaches kWindow further.
    writerAt_ = std::max(writerAt_, i);
    changed_.notify_all();
    while (slots_[i].state == State::Waiting) {
      if (changed_.wait_for(lock, std::chrono::milliseconds(100), [&] { return slots_[i].state != State::Waiting; }))
        break;
      lock.unlock();
      if (!tick()) cancel_ = true;
      lock.lock();
      if (cancel_) return State::Failed;
    }
    return slots_[i].state;
  }
  BinaryFile& archive(size_t i) { return *slots_[i].archive; }
  // The writer is past patch i: its scratch file goes, and the window moves.
  void passed(size_t i) {
    std::lock_guard lock(mutex_);
    slots_[i].archive.reset();
    writerAt_ = std::max(writerAt_, i + 1);
    changed_.notify_all();
  }

 private:
  struct Slot {
    State state = State::Waiting;
    std::unique_ptr<BinaryFile> archive;
  };

  // Takes patches one after another: of those not begun within the window,
  // the largest, so that the longest jobs start first while the writer
  // takes the small ones that come first in the set.
  void work(SourceBlockIndex& index) {
    for (;;) {
      size_t i = SIZE_MAX;
      {
        std::unique_lock lock(mutex_);
        for (;;) {
          if (stopping_ || cancel_) return;
          while (unbegun_ < pending_.size() && (!pending_[unbegun_].patch || begun_[unbegun_])) ++unbegun_;
          if (unbegun_ == pending_.size()) return;
          const size_t end = std::min(pending_.size(), writerAt_ + kWindow);
          for (size_t k = unbegun_; k < end; ++k)
            if (pending_[k].patch && !begun_[k] && (i == SIZE_MAX || pending_[k].targetSize > pending_[i].targetSize))
              i = k;
          if (i != SIZE_MAX) break;
          changed_.wait(lock);
        }
        begun_[i] = true;
      }
      const State state = encode(i, index);
      std::lock_guard lock(mutex_);
      slots_[i].state = state;
      changed_.notify_all();
    }
  }

  State encode(size_t i, SourceBlockIndex& index) {
    PendingMember& m = pending_[i];
    auto archive = std::make_unique<BinaryFile>();
    if (!archive->openScratch(numberedNames(scratchFolder_ / toPath(u".plenvok-scratch"), ""))) return State::Failed;
    EncodeJobParams params{};
    params.versionMajor = kVersionMajor;
    params.versionMinor = kVersionMinor;
    params.versionBuild = kVersionBuild;
    params.engine = settings_.engine;
    params.level = settings_.level;
    params.priority = kNormalPriority;
    EncodeContext context{&counters_.encoded, &cancel_, m.targetSize};
    params.callback = onEncodeMessage;
    params.userData = &context;
    int result;
    {
      EncodeJob job(params, archive.get(), &index);
      if (!job.setUp()) return State::NoMemory;
      job.useFiles(m.source, m.target);
      result = job.run();
    }
    counters_.encoded += m.targetSize - context.reported;
    if (result != 0 || !archive->seek(0)) return State::Failed;
    slots_[i].archive = std::move(archive);
    return State::Done;
  }

  std::vector<PendingMember>& pending_;
  const MemberSettings& settings_;
  WriteCounters& counters_;
  const NativePath scratchFolder_;
  std::atomic<bool>& cancel_;
  std::vector<Slot> slots_;
  std::vector<bool> begun_;
  std::vector<std::thread> threads_;
  std::mutex mutex_;
  std::condition_variable changed_;
  size_t unbegun_ = 0;  // patches before it have all begun
  size_t writerAt_ = 0;
  bool stopping_ = false;
};

// Serves the member stream's bytes, member after member, to whoever packs
// them, and records each member as it ends.
class MemberFeed {
 public:
  MemberFeed(std::vector<PendingMember>& pending, Encoders& encoders, WriteCounters& counters,
             const std::function<bool()>& tick, std::atomic<bool>& cancel)
      : pending_(pending), encoders_(encoders), counters_(counters), tick_(tick), cancel_(cancel) {}

  // Fills up to n bytes; n = 0 at the end. False on failure or cancellation.
  bool read(uint8_t* destination, size_t& n) {
    const size_t want = n;
    n = 0;
    while (n < want) {
      if (!input_ && !startNext()) return result_ == SetResult::Ok;
      if (!input_) return true;  // the end
      const size_t k = size_t(std::min<uint64_t>(want - n, left_));
      if (k > 0) {
        if (input_->read(destination + n, k) != k) return fail(SetResult::FileChanged, "changed while it was read");
        sum_ = adler32Update(sum_, destination + n, k);
        if (stored_) counters_.stored += k;
        n += k;
        left_ -= k;
      }
      if (left_ == 0 && !endMember()) return false;
    }
    const auto now = std::chrono::steady_clock::now();
    if (now - lastTick_ > std::chrono::milliseconds(100)) {
      lastTick_ = now;
      if (!tick_()) cancel_ = true;
    }
    if (cancel_) return fail(SetResult::Cancelled, "");
    return true;
  }

  SetResult result() const { return result_; }
  const WriteFailure& failure() const { return failure_; }
  std::vector<Member>& members() { return members_; }
  uint64_t sizeHint() const {
    uint64_t total = 0;
    for (const PendingMember& m : pending_) total += m.targetSize;
    return total;
  }

 private:
  bool fail(SetResult result, const std::string& what) {
    if (result_ == SetResult::Ok) {
      result_ = result;
      if (at_ < pending_.size()) failure_ = {pending_[at_].label, what};
    }
    return false;
  }

  // Opens the next member that is not written yet; false at the end or on failure.
  bool startNext() {
    for (; at_ < pending_.size(); ++at_) {
      PendingMember& m = pending_[at_];
      const auto content = std::make_pair(m.targetSize, m.targetChecksum);
      if (m.patch) {
        switch (encoders_.waitFor(at_, tick_)) {
          case Encoders::State::Done: break;
          case Encoders::State::NoMemory: return fail(SetResult::NoMemory, "no memory to encode it");
          default:
            return fail(cancel_ ? SetResult::Cancelled : SetResult::EncodeFailed, "its patch could not be made");
        }
        BinaryFile& archive = encoders_.archive(at_);
        const int64_t size = archive.size();
        if (size > 0 && uint64_t(size) < m.targetSize) {
          input_ = &archive;
          left_ = uint64_t(size);
          stored_ = false;
          sum_ = kChecksumSeed;
          return true;
        }
        encoders_.passed(at_);  // no smaller than the file: stored instead
      }
      if (auto found = storedByContent_.find(content); found != storedByContent_.end()) {
        m.member = found->second;
        m.stored = true;
        continue;
      }
      if (!file_.open(m.target, FileMode::Read)) return fail(SetResult::CannotReadFile, "cannot be read");
      input_ = &file_;
      left_ = m.targetSize;  // an empty file ends at once, in read()
      stored_ = true;
      sum_ = kChecksumSeed;
      return true;
    }
    return false;
  }

  bool endMember() {
    PendingMember& m = pending_[at_];
    m.member = uint32_t(members_.size());
    m.stored = stored_;
    if (stored_) {
      uint8_t more;
      if (sum_ != m.targetChecksum || file_.read(&more, 1) != 0) return fail(SetResult::FileChanged, "changed while it was read");
      file_.close();
      storedByContent_[{m.targetSize, m.targetChecksum}] = m.member;
      members_.push_back({MemberKind::Stored, m.targetSize, sum_});
    } else {
      members_.push_back({MemberKind::Archive, uint64_t(input_->tell()), sum_});
      encoders_.passed(at_);
    }
    input_ = nullptr;
    ++at_;
    return true;
  }

  std::vector<PendingMember>& pending_;
  Encoders& encoders_;
  WriteCounters& counters_;
  const std::function<bool()>& tick_;
  std::atomic<bool>& cancel_;
  std::vector<Member> members_;
  std::map<std::pair<uint64_t, uint32_t>, uint32_t> storedByContent_;
  size_t at_ = 0;
  ByteStream* input_ = nullptr;
  BinaryFile file_;
  uint64_t left_ = 0;
  bool stored_ = false;
  uint32_t sum_ = kChecksumSeed;
  SetResult result_ = SetResult::Ok;
  WriteFailure failure_;
  std::chrono::steady_clock::time_point lastTick_ = std::chrono::steady_clock::now();
};

// The stream's bytes in blocks of kPackBlock, each LZMA-coded on its own
// (lzma_blocks.h) on one of several threads while its bytes still arrive,
// and written in order as they are done. At most one block per thread and
// one more are held at a time.
class BlockPacker {
 public:
  static constexpr size_t kPackBlock = size_t(2) << 20;

  BlockPacker(unsigned threads, const PackSettings& settings, const PackedBytes& sink,
              const std::function<bool()>& tick, std::atomic<bool>& cancel)
      : settings_(settings), sink_(sink), tick_(tick), cancel_(cancel), limit_(threads + 1) {
    for (unsigned i = 0; i < threads; ++i) threads_.emplace_back([this] { work(); });
  }
  ~BlockPacker() {
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    changed_.notify_all();
    for (std::thread& t : threads_) t.join();
  }

  // Reads the whole stream from `in`, a piece at a time, and writes it
  // packed; false when the input or the output failed (or no memory was
  // left for a block).
  bool pack(const PackInput& in) {
    std::vector<uint8_t> piece(kPiece);
    Block* block = nullptr;
    for (;;) {
      size_t n = piece.size();
      if (!in(piece.data(), n)) return close(block) && false;
      if (n == 0) break;
      for (size_t at = 0; at < n;) {
        if (!block && !(block = open())) return false;
        std::lock_guard lock(mutex_);
        const size_t k = std::min(n - at, kPackBlock - block->raw.size());
        block->raw.insert(block->raw.end(), piece.begin() + at, piece.begin() + at + k);
        at += k;
        if (block->raw.size() == kPackBlock) block->closed = true, block = nullptr;
        changed_.notify_all();
      }
    }
    return close(block) && drain(0);
  }

 private:
  struct Block {
    std::vector<uint8_t> raw, packed;
    bool closed = false, begun = false, done = false, ok = false;
  };

  // A new block at the end of the queue, once there is room for it.
  Block* open() {
    if (!drain(limit_ - 1)) return nullptr;
    auto block = std::make_unique<Block>();
    block->raw.reserve(kPackBlock);
    std::lock_guard lock(mutex_);
    queue_.push_back(std::move(block));
    changed_.notify_all();
    return queue_.back().get();
  }

  bool close(Block* block) {
    if (!block) return true;
    std::lock_guard lock(mutex_);
    block->closed = true;
    changed_.notify_all();
    return true;
  }

  void work() {
    for (;;) {
      Block* block = nullptr;
      {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] {
          if (stopping_) return true;
          for (auto& b : queue_)
            if (!b->begun) return true;
          return false;
        });
        if (stopping_) return;
        for (auto& b : queue_)
          if (!b->begun) {
            block = b.get();
            break;
          }
        block->begun = true;
      }
      // The block's bytes as they arrive: this thread waits for more until
      // the block is closed.
      size_t at = 0;
      const PackInput from = [&](uint8_t* destination, size_t& n) {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return stopping_ || block->closed || block->raw.size() > at; });
        n = std::min(n, block->raw.size() - at);
        std::copy_n(block->raw.data() + at, n, destination);
        at += n;
        return !stopping_;
      };
      const PackedBytes to = [&](const uint8_t* bytes, size_t n) {
        block->packed.insert(block->packed.end(), bytes, bytes + n);
        return true;
      };
      const bool ok = packStream(from, kPackBlock, to, settings_) == PackResult::Ok;
      std::lock_guard lock(mutex_);
      block->ok = ok && !block->raw.empty();
      block->done = true;
      changed_.notify_all();
    }
  }

  // Writes finished blocks in order until at most `most` are left.
  bool drain(size_t most) {
    std::unique_lock lock(mutex_);
    while (queue_.size() > most) {
      Block& first = *queue_.front();
      if (!first.done) {
        changed_.wait_for(lock, std::chrono::milliseconds(100));
        if (!first.done) {
          lock.unlock();
          if (!tick_()) cancel_ = true;
          lock.lock();
          if (cancel_) return false;
        }
        continue;
      }
      if (!first.ok) return false;
      const std::unique_ptr<Block> block = std::move(queue_.front());
      queue_.erase(queue_.begin());
      lock.unlock();
      uint8_t header[kBlockHeaderSize];
      const uint32_t words[2] = {uint32_t(block->packed.size()), uint32_t(block->raw.size())};
      for (int w = 0; w < 2; ++w)
        for (int i = 0; i < 4; ++i) header[4 * w + i] = uint8_t(words[w] >> (8 * i));
      if (!sink_(header, sizeof header) || !sink_(block->packed.data(), block->packed.size())) return false;
      lock.lock();
    }
    return true;
  }

  const PackSettings settings_;
  const PackedBytes& sink_;
  const std::function<bool()>& tick_;
  std::atomic<bool>& cancel_;
  const size_t limit_;
  std::vector<std::unique_ptr<Block>> queue_;  // in stream order
  std::vector<std::thread> threads_;
  std::mutex mutex_;
  std::condition_variable changed_;
  bool stopping_ = false;
};

// Fast LZMA parsing over hash chains, or with `best` optimal parsing over
// binary trees (about three times the time for a few percent less).
PackSettings lzmaSettings(bool best) {
  PackSettings settings;
  settings.level = best ? 9 : 4;
  settings.largestDictionary = uint32_t(BlockPacker::kPackBlock);
  if (!best) {
    settings.optimalParse = 0;
    settings.binaryTree = 0;
    settings.fastBytes = 64;
    settings.matchCycles = 16;
  }
  return settings;
}

}  // namespace

SetResult writeSet(const NativePath& givenOutput, std::vector<PendingMember>& pending, const MemberSettings& settings,
                   const TableBytes& tableBytes, WriteCounters& counters, const std::function<bool()>& tick,
                   uint64_t& setSize, WriteFailure& failure) {
  const NativePath output = longAbsolutePath(givenOutput);
  // Written beside its name (SET.part) through one handle, and given the
  // name only once complete (file_replace.h).
  NewFile partial;
  BinaryFile out(size_t(1) << 20);
  if (!partial.create(numberedNames(output, ".part")) || !out.attach(partial.handle())) {
    failure = {toUtf8(fromPath(output)), "cannot be created"};
    return SetResult::CannotWriteSet;
  }
  const uint8_t zeros[kSetHeaderSize] = {};
  bool written = out.write(zeros, sizeof zeros);

  std::atomic<bool> cancel{false};
  Encoders encoders(pending, settings, counters, output.folder(), cancel);
  encoders.start();
  MemberFeed feed(pending, encoders, counters, tick, cancel);

  uint64_t storedSize = 0;
  uint32_t storedSum = kChecksumSeed;
  const PackedBytes sink = [&](const uint8_t* bytes, size_t n) {
    if (n == 0) return true;
    storedSize += n;
    storedSum = adler32Update(storedSum, bytes, n);
    return written = written && out.write(bytes, n);
  };
  // Stored as it is, or in LZMA blocks.
  const unsigned threads = std::max(1u, settings.threads);
  auto store = [&](const PackInput& in) {
    if (settings.compress) return BlockPacker(threads, lzmaSettings(settings.best), sink, tick, cancel).pack(in);
    std::vector<uint8_t> piece(kPiece);
    for (size_t n = kPiece;; n = kPiece) {
      if (!in(piece.data(), n)) return false;
      if (n == 0) return written;
      sink(piece.data(), n);
    }
  };
  const bool membersStored = store([&](uint8_t* destination, size_t& n) { return feed.read(destination, n); });
  encoders.stop();
  if (feed.result() != SetResult::Ok) {
    failure = feed.failure();
    return feed.result();
  }
  if (cancel) return SetResult::Cancelled;
  if (!membersStored) {
    failure = {toUtf8(fromPath(output)), written ? "no memory to compress it" : "cannot be written (is the disk full?)"};
    return written ? SetResult::NoMemory : SetResult::CannotWriteSet;
  }
  uint64_t membersSize = 0;
  for (const Member& m : feed.members()) membersSize += m.size;

  SetHeader header;
  header.flags = settings.compress ? kFlagLzma : 0;
  header.membersStoredSize = storedSize;
  header.membersSize = membersSize;
  header.membersChecksum = storedSum;
  header.tableOffset = kSetHeaderSize + storedSize;

  const std::vector<uint8_t> table = tableBytes(feed.members());
  header.tableSize = uint32_t(table.size());
  header.tableChecksum = adler32Update(kChecksumSeed, table.data(), table.size());
  storedSize = 0;
  size_t at = 0;
  store([&](uint8_t* destination, size_t& n) {
    n = std::min(n, table.size() - at);
    std::copy_n(table.data() + at, n, destination);
    at += n;
    return true;
  });
  header.tableStoredSize = uint32_t(storedSize);

  uint8_t headerBytes[kSetHeaderSize];
  writeSetHeader(header, headerBytes);
  setSize = header.tableOffset + header.tableStoredSize;
  written = written && out.seek(0) && out.write(headerBytes, sizeof headerBytes);
  if (!written || !out.close() || partial.place(output, ExistingFile::Replace) != PlaceResult::Placed) {
    failure = {toUtf8(fromPath(output)), "cannot be written (is the disk full?)"};
    return SetResult::CannotWriteSet;
  }
  return SetResult::Ok;
}

}  // namespace plenvok::set_encoding
