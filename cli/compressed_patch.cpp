#include "compressed_patch.h"

#include <algorithm>
#include <fstream>
#include <vector>

#include "common/platform/binary_file.h"
#include "common/platform/file_replace.h"
#include "common/transport_format.h"
#include "decoder/plenvok_decode.h"
#include "plenvok_encode.h"

namespace plenvok::cli {
namespace {

namespace fs = std::filesystem;

void onProgress(double percent, void* user) {
  static_cast<ProgressBar*>(user)->update(percent, static_cast<unsigned>(percent), "Compressing the patch");
}

bool sameBytes(const fs::path& a, const fs::path& b) {
  std::ifstream x(a, std::ios::binary), y(b, std::ios::binary);
  std::vector<char> p(1 << 20), q(1 << 20);
  while (x && y) {
    x.read(p.data(), std::streamsize(p.size()));
    y.read(q.data(), std::streamsize(q.size()));
    if (x.gcount() != y.gcount() || !std::equal(p.begin(), p.begin() + x.gcount(), q.begin())) return false;
  }
  return !x.bad() && !y.bad() && x.eof() && y.eof();
}

}  // namespace

bool readCompressedPatchFacts(const fs::path& file, CompressedPatchFacts& facts) {
  BinaryFile in;
  TransportHead head;
  if (!in.open(file, FileMode::Read) || readTransportHead(in, head) != TransportHeadResult::Ok) return false;
  facts = {uint64_t(std::max<int64_t>(in.size(), 0)), head.archiveSize, head.archiveChecksum};
  return true;
}

std::string writeCompressedPatch(const fs::path& archive, const fs::path& source, const fs::path& output,
                                 ProgressBar& bar) {
  // Made beside the output, checked there, and only then given its name.
  auto beside = [&](const char* suffix) {
    return createUniqueFile([&](unsigned n) {
      fs::path name = output;
      name += n ? suffix + std::to_string(n) : std::string(suffix);
      return name;
    });
  };
  const fs::path partial = beside(".part"), check = beside(".check");
  std::error_code error;
  auto failed = [&](const std::string& problem) {
    for (const fs::path& file : {partial, check})
      if (!file.empty()) fs::remove(file, error);
    return problem;
  };
  if (partial.empty() || check.empty()) return failed("cannot create a file beside " + output.string());
  const int32_t coded = PlenvokEncodeCompressPatch(archive.u16string().c_str(), source.u16string().c_str(),
                                                   partial.u16string().c_str(), onProgress, &bar);
  if (coded != kCompressOk) return failed(toUtf8(PlenvokEncodeCompressResultText(coded)));
  // The decoder restores the archive from it exactly as a user's decoder will.
  const int32_t restored = PlenvokDecodeRestoreArchive(partial.u16string().c_str(), source.u16string().c_str(),
                                                       check.u16string().c_str());
  if (restored != kRestoreOk)
    return failed("the compressed patch does not restore the archive: " +
                  toUtf8(PlenvokDecodeRestoreResultText(restored)));
  if (!sameBytes(check, archive)) return failed("the compressed patch restores another archive than its own");
  fs::remove(check, error);
  if (!replaceFile(partial, output)) return failed("the compressed patch could not take the name " + output.string());
  return {};
}

}  // namespace plenvok::cli
