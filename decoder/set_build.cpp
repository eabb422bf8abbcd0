/*
 * Builds the files an update needs from a patch set: copies of old files first, in plan order,
 * then everything drawn from the set's member stream in a single forward pass. Builder groups the
 * plan's makes by member index, skips members no make uses, writes stored members straight into
 * their files, and reads archive members whole, checks them, and decodes each of their makes
 * against an old file in root. Each output is written under a numbered ".part" name beside its
 * destination and placed there only when complete, never over an existing entry. Every failure
 * fills the caller's BuildFailure with the set path and a message, progress is counted in bytes
 * built, and a false answer from it cancels.
 */
#include "set_build.h"

#include <algorithm>
#include <memory>
#include <new>
#include <optional>

#include "common/byte_stream.h"
#include "common/checksum.h"
#include "common/patch_header.h"
#include "common/patch_set_paths.h"
#include "common/platform/binary_file.h"
#include "common/platform/file_replace.h"
#include "common/text.h"
#include "job_report.h"
#include "patch_applier.h"
#include "source_target.h"

namespace plenvok::set_apply {
namespace {

using namespace patch_set;

// Copy, store and scratch writing move data in 1 MiB pieces through one heap buffer.
constexpr size_t kPiece = size_t(1) << 20;
// Archives up to this size are held in memory while they are decoded.
constexpr uint64_t kLargestHeldArchive = uint64_t(16) << 20;
// Caps at 1 MiB the history FileTarget gets for a patch with a nonzero engine.
constexpr uint64_t kMaxTargetHistory = uint64_t(1) << 20;

// A staged file, as FileTarget builds the decoded ones: written beside its
// staging name through one handle, and given that name, on the disk, only
// once complete; nothing else may have the name.
struct StagedFile {
  // beside creates the file under a free numbered ".part" name; file writes through beside's
  // handle with a 4096-byte buffer.
  NewFile beside;
  BinaryFile file{4096};
  bool create(const NativePath& path) {
    return beside.create(numberedNames(path, ".part")) && file.attach(beside.handle());
  }
  // close writes out the buffer first; ExistingFile::Keep makes placing fail rather than replace
  // anything already at path.
  bool place(const NativePath& path) {
    return file.close() && beside.place(path, ExistingFile::Keep) == PlaceResult::Placed;
  }
};

class Builder {
 public:
  Builder(SetFile& set, const NativePath& root, const Plan& plan, const std::vector<NativePath>& destinations,
          const NativePath& scratchFolder, const std::function<bool(uint64_t)>& progress, BuildFailure& failure)
      : set_(set),
        t_(set.table()),
        root_(root),
        plan_(plan),
        destinations_(destinations),
        scratchFolder_(scratchFolder),
        progress_(progress),
        failure_(failure) {}

  // Copies run first, since they need no stream. Other makes are grouped by member so the stream
  // is read once, in member order, only up to lastMember. Example: makes on members 0 and 3 read
  // member 0, skip 1 and 2 by size, read 3 and leave the rest unread.
  SetResult run() {
    std::vector<std::vector<size_t>> byMember(t_.members.size());
    size_t lastMember = 0;
    bool anyMember = false;
    for (size_t i = 0; i < plan_.makes.size(); ++i) {
      const Build& b = plan_.makes[i].build;
      if (b.recipe == Recipe::Copy) {
        if (const SetResult r = copy(i); r != SetResult::Ok) return r;
      } else {
        byMember[b.member].push_back(i);
        lastMember = std::max<size_t>(lastMember, b.member);
        anyMember = true;
      }
    }
    // With only copies, the member stream is never opened.
    if (!anyMember) return SetResult::Ok;
    BlockReader reader;
    if (const SetResult r = set_.readMembers(reader); r != SetResult::Ok) return r;
    for (size_t m = 0; m <= lastMember; ++m) {
      const Member& member = t_.members[m];
      SetResult r = SetResult::Ok;
      if (byMember[m].empty()) {
        // SIZE_MAX names no make, so this failure has an empty path.
        if (!reader.skip(member.size)) r = damaged(SIZE_MAX, "the member stream is damaged");
      } else if (member.kind == MemberKind::Stored) {
        r = store(reader, member, byMember[m]);
      } else {
        r = decode(reader, member, byMember[m]);
      }
      if (r != SetResult::Ok) return r;
    }
    return SetResult::Ok;
  }

 private:
  // A make index outside the plan leaves failure_.path empty; the result passes through unchanged.
  SetResult fail(SetResult result, size_t make, const std::string& what) {
    failure_ = {make < plan_.makes.size() ? t_.paths[plan_.makes[make].path] : std::string(), what};
    return result;
  }
  SetResult damaged(size_t make, const std::string& what) { return fail(SetResult::DamagedSet, make, what); }
  // No callback means the job is never cancelled.
  bool report(uint64_t bytes) { return !progress_ || progress_(bytes); }

  // Gives a built file its attributes.
  bool finish(size_t i) {
    const Make& make = plan_.makes[i];
    const NativePath& at = destinations_[i];
    // When make.replaces is set, its attributes value is used whole; otherwise make.bits is merged
    // into the built file's current attributes through withPortableAttributes.
    const uint32_t attributes = make.replaces ? make.attributes
                                              : withPortableAttributes(entryInfo(at).attributes, make.bits,
                                                                       file_attribute::supported());
    return setAttributes(at, attributes);
  }

  // Reads exactly the new version's size from the old file, summing Adler-32 as it writes. A
  // shorter source fails a read, a longer one leaves a byte to read at the end and other content
  // fails the checksum; all three report that the source changed, and the staged file is never
  // placed.
  SetResult copy(size_t i) {
    const Make& make = plan_.makes[i];
    const EntryState& made = t_.state(t_.newVersion(), make.path);
    BinaryFile in(4096);
    if (!in.open(joinPath(root_, t_.paths[make.build.from]), FileMode::Read))
      return fail(SetResult::CannotReadFile, i, "its source " + t_.paths[make.build.from] + " cannot be read");
    StagedFile out;
    if (!out.create(destinations_[i])) return fail(SetResult::CannotStage, i, "cannot be created");
    std::unique_ptr<uint8_t[]> buffer(new (std::nothrow) uint8_t[kPiece]);
    if (!buffer) return fail(SetResult::NoMemory, i, "");
    uint32_t sum = kChecksumSeed;
    for (uint64_t left = made.size; left > 0;) {
      const size_t n = size_t(std::min<uint64_t>(left, kPiece));
      if (in.read(buffer.get(), n) != n) return fail(SetResult::BuildFailed, i, "its source changed");
      sum = adler32Update(sum, buffer.get(), n);
      if (!out.file.write(buffer.get(), n)) return fail(SetResult::CannotStage, i, "cannot be written (is the disk full?)");
      left -= n;
      // Cancelling returns without filling failure_.
      if (!report(n)) return SetResult::Cancelled;
    }
    uint8_t more;
    if (sum != made.checksum || in.read(&more, 1) != 0) return fail(SetResult::BuildFailed, i, "its source changed");
    if (!out.place(destinations_[i])) return fail(SetResult::CannotStage, i, "cannot be written (is the disk full?)");
    return finish(i) ? SetResult::Ok : fail(SetResult::CannotStage, i, "its attributes cannot be set");
  }

  // A stored member goes straight into every file made of it.
  SetResult store(BlockReader& reader, const Member& member, const std::vector<size_t>& makes) {
    // One StagedFile per make, each on the heap, so all stay open while the member is read once.
    std::vector<std::unique_ptr<StagedFile>> outs;
    for (size_t i : makes) {
      outs.push_back(std::make_unique<StagedFile>());
      if (!outs.back()->create(destinations_[i])) return fail(SetResult::CannotStage, i, "cannot be created");
    }
    std::unique_ptr<uint8_t[]> buffer(new (std::nothrow) uint8_t[kPiece]);
    if (!buffer) return fail(SetResult::NoMemory, makes[0], "");
    uint32_t sum = kChecksumSeed;
    for (uint64_t left = member.size; left > 0;) {
      const size_t n = size_t(std::min<uint64_t>(left, kPiece));
      if (reader.read(buffer.get(), n) != n) return damaged(makes[0], "the member stream is damaged");
      sum = adler32Update(sum, buffer.get(), n);
      for (size_t k = 0; k < outs.size(); ++k)
        if (!outs[k]->file.write(buffer.get(), n))
          return fail(SetResult::CannotStage, makes[k], "cannot be written (is the disk full?)");
      left -= n;
      // Progress counts every copy written: three files fed from a 1 MiB piece report 3 MiB.
      if (!report(n * makes.size())) return SetResult::Cancelled;
    }
    // The checksum is checked before any file is placed, so a damaged member leaves no file at any
    // destination.
    if (sum != member.checksum) return damaged(makes[0], "its stored content is damaged");
    for (size_t k = 0; k < outs.size(); ++k) {
      if (!outs[k]->place(destinations_[makes[k]]))
        return fail(SetResult::CannotStage, makes[k], "cannot be written (is the disk full?)");
      if (!finish(makes[k])) return fail(SetResult::CannotStage, makes[k], "its attributes cannot be set");
    }
    return SetResult::Ok;
  }

  // An archive member is read whole (into memory, or a scratch file when it
  // is large), checked, then decoded for every file made with it.
  SetResult decode(BlockReader& reader, const Member& member, const std::vector<size_t>& makes) {
    // An archive of up to 16 MiB is read into held; a larger one is copied into a scratch file
    // under scratchFolder. Either way archive ends up pointing at a stream whose whole content has
    // been summed.
    std::vector<uint8_t> held;
    BinaryFile scratch;
    ByteStream* archive;
    std::optional<MemoryStream> memory;
    uint32_t sum = kChecksumSeed;
    if (member.size <= kLargestHeldArchive) {
      held.resize(size_t(member.size));
      if (reader.read(held.data(), held.size()) != held.size()) return damaged(makes[0], "the member stream is damaged");
      // An empty member leaves the sum at its seed without passing held.data() on.
      if (!held.empty()) sum = adler32Update(sum, held.data(), held.size());
      memory.emplace(held.data(), held.size());
      archive = &*memory;
    } else {
      if (!scratch.openScratch(numberedNames(scratchFolder_ / toPath(u".plenvok-scratch"), ""))) return fail(SetResult::CannotStage, makes[0], "no room for its patch");
      std::unique_ptr<uint8_t[]> buffer(new (std::nothrow) uint8_t[kPiece]);
      if (!buffer) return fail(SetResult::NoMemory, makes[0], "");
      for (uint64_t left = member.size; left > 0;) {
        const size_t n = size_t(std::min<uint64_t>(left, kPiece));
        if (reader.read(buffer.get(), n) != n) return damaged(makes[0], "the member stream is damaged");
        sum = adler32Update(sum, buffer.get(), n);
        if (!scratch.write(buffer.get(), n)) return fail(SetResult::CannotStage, makes[0], "no room for its patch");
        left -= n;
      }
      archive = &scratch;
    }
    // The whole archive is checked before any make uses it.
    if (sum != member.checksum) return damaged(makes[0], "its patch is damaged");
    // Each make rereads the archive from its start, and progress advances by the built file's size
    // once it is decoded.
    for (size_t i : makes) {
      if (const SetResult r = decodeOne(*archive, i); r != SetResult::Ok) return r;
      if (!report(t_.state(t_.newVersion(), plan_.makes[i].path).size)) return SetResult::Cancelled;
    }
    return SetResult::Ok;
  }

  // The patch header must name exactly the old file's size and checksum and the new version's size
  // and checksum; any mismatch is reported as a damaged set, not a changed source.
  SetResult decodeOne(ByteStream& archive, size_t i) {
    const Make& make = plan_.makes[i];
    const EntryState& from = t_.state(make.build.version, make.build.from);
    const EntryState& made = t_.state(t_.newVersion(), make.path);
    PatchHeader header{};
    if (!archive.seek(0) || readPatchHeader(archive, header) != kHeaderOk || header.sourceSize != from.size ||
        header.sourceChecksum != from.checksum || header.targetSize != made.size ||
        header.targetChecksum != made.checksum)
      return damaged(i, "its patch does not fit the files the set names");
    std::unique_ptr<SourceInput> source = openSourceFile(joinPath(root_, t_.paths[make.build.from]));
    if (!source) return fail(SetResult::CannotReadFile, i, "its source " + t_.paths[make.build.from] + " cannot be read");
    int result;
    {
      // Built beside its staging name, which it takes, on the disk, only
      // once it is right; nothing else may have that name.
      FileTarget target;
      target.placement.existing = ExistingFile::Keep;
      // Engine 0 gets no history; any other engine gets the target size capped at 1 MiB, so a 300
      // KiB file gets 300 KiB and a 5 MiB one gets 1 MiB.
      const size_t history = header.engine != 0 ? size_t(std::min<uint64_t>(header.targetSize, kMaxTargetHistory)) : 0;
      if (!target.create(destinations_[i], history, header.targetSize))
        return fail(SetResult::CannotStage, i, "cannot be created");
      // The enclosing block destroys target before the result is looked at, so finish works on the
      // file at its destination.
      result = applyPatchTo(archive, *source, target, header, JobReport());
    }
    // Decoder results map to set results: a changed source, a target that cannot be created, and
    // any other failure.
    if (result == kDecodeSourceSizeDiffers || result == kDecodeSourceChecksumDiffers)
      return fail(SetResult::BuildFailed, i, "its source changed");
    if (result == kDecodeCannotCreateTarget) return fail(SetResult::CannotStage, i, "cannot be created");
    if (result != kDecodeOk) return fail(SetResult::BuildFailed, i, "did not come out as the set says");
    return finish(i) ? SetResult::Ok : fail(SetResult::CannotStage, i, "its attributes cannot be set");
  }

  SetFile& set_;
  const SetTable& t_;
  const NativePath& root_;
  const Plan& plan_;
  const std::vector<NativePath>& destinations_;
  const NativePath& scratchFolder_;
  const std::function<bool(uint64_t)>& progress_;
  BuildFailure& failure_;
};

}  // namespace

// A temporary Builder does the whole job; it holds only references, so every argument must outlive
// this call.
SetResult buildFiles(SetFile& set, const NativePath& root, const Plan& plan, const std::vector<NativePath>& destinations,
                     const NativePath& scratchFolder, const std::function<bool(uint64_t)>& progress,
                     BuildFailure& failure) {
  return Builder(set, root, plan, destinations, scratchFolder, progress, failure).run();
}

}  // namespace plenvok::set_apply
