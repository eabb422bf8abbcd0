/*
 * Codes a patch archive into a compressed patch and checks it before anything relies on it.
 * writeCompressedPatch creates a numbered ".part" file beside the output and passes its handle to
 * codeCompressedPatch. That function runs the encoder's transport coder, has the decoder restore
 * the archive into a ".check" scratch file, and compares the result with the archive byte for
 * byte. Only after that check passes does the part take the output name. Every function reports
 * failure as readable text, and empty text means success. readCompressedPatchFacts reads only the
 * transport head, for display.
 */
#include "compressed_patch.h"

#include <algorithm>
#include <vector>

#include "common/platform/binary_file.h"
#include "common/transport_format.h"
#include "decoder/plenvok_decode.h"
#include "plenvok_encode.h"
#include "record_fields.h"

namespace plenvok::cli {
namespace {

namespace fs = std::filesystem;

// The encoder's progress callback: `user` is the ProgressBar handed to the encoder, and the
// percent serves as both the stage value and the truncated overall percent.
void onProgress(double percent, void* user) {
  static_cast<ProgressBar*>(user)->update(percent, static_cast<unsigned>(percent), "Compressing the patch");
}

// A file that lives only as long as its handle (file_replace.h).
struct ScratchFile {
  // -1 marks a file that could not be created; any other handle is closed on every return path of
  // codeCompressedPatch, whichever check fails.
  intptr_t handle;
  ~ScratchFile() {
    if (handle != -1) native_file::close(handle);
  }
};

// Whether the open file `restored` holds exactly the bytes of `archive`.
bool sameBytes(intptr_t restored, const fs::path& archive) {
  // Both files are read in 1 MiB blocks; `x` works on the already open scratch handle, so the
  // restored file needs no path.
  BinaryFile x(1 << 20), y(1 << 20);
  if (!x.attach(restored) || !y.open(archive, FileMode::Read)) return false;
  std::vector<uint8_t> p(1 << 20), q(1 << 20);
  for (;;) {
    const size_t n = x.read(p.data(), p.size()), m = y.read(q.data(), q.size());
    // Block lengths must agree as well as contents, so an archive one byte longer than the
    // restored file fails at its last block.
    if (n != m || !std::equal(p.begin(), p.begin() + n, q.begin())) return false;
    // Two empty reads end the comparison, and it counts as a match only if neither file reported a
    // read error, so a failed read is not taken for a clean end of file.
    if (n == 0) return !x.failed() && !y.failed();
  }
}

}  // namespace

bool readCompressedPatchFacts(const fs::path& file, CompressedPatchFacts& facts) {
  BinaryFile in;
  TransportHead head;
  if (!in.open(file, FileMode::Read) || readTransportHead(in, head) != TransportHeadResult::Ok) return false;
  // A negative size from in.size() is clamped to 0 before it becomes unsigned.
  facts = {uint64_t(std::max<int64_t>(in.size(), 0)), head.archiveSize, head.archiveChecksum};
  return true;
}

std::string codeCompressedPatch(const fs::path& archive, const fs::path& source, intptr_t file,
                                const fs::path& beside, ProgressBar& bar) {
  const int32_t coded = PlenvokEncodeCompressPatchToFile(archive.u16string().c_str(), source.u16string().c_str(),
                                                         file, onProgress, &bar);
  // When the encoder fails, its own result text is returned and no decoding check runs.
  if (coded != kCompressOk) return toUtf8(compressResultText(coded));
  // The decoder restores the archive from it exactly as a user's decoder will.
  const ScratchFile check{createScratchFile(numberedNames(beside, ".check"))};
  if (check.handle == -1) return "cannot create a file beside " + shownPath(beside) + " (is its folder writable?)";
  const int32_t restored = PlenvokDecodeRestoreArchiveFromFile(file, source.u16string().c_str(), check.handle);
  if (restored != kRestoreOk)
    return "the compressed patch does not restore the archive: " + toUtf8(restoreResultText(restored));
  // The decoder reporting success is not enough: the restored bytes must also equal the archive
  // that was coded.
  if (!sameBytes(check.handle, archive)) return "the compressed patch restores another archive than its own";
  return {};
}

std::string writeCompressedPatch(const fs::path& archive, const fs::path& source, const fs::path& output,
                                 ExistingFile existing, ProgressBar& bar) {
  NewFile file;
  // The part file gets a free numbered name beside `output`, so the output name is untouched while
  // coding and checking run.
  if (!file.create(numberedNames(output, ".part")))
    return "cannot create a file beside " + shownPath(output) + " (is its folder writable?)";
  if (std::string problem = codeCompressedPatch(archive, source, file.handle(), output, bar); !problem.empty())
    return problem;
  // place gives the checked part the output name; each refusal is turned into text that says the
  // existing file was kept.
  switch (file.place(output, existing)) {
    case PlaceResult::Placed: return {};
    case PlaceResult::NameTaken: return shownPath(output) + " appeared meanwhile; it was left as it was";
    case PlaceResult::NotRegular:
      return shownPath(output) + " is not a regular file; only a regular file is ever replaced";
    default: return "the compressed patch could not take the name " + shownPath(output);
  }
}

}  // namespace plenvok::cli
