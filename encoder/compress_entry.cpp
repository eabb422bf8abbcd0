// The entries that make compressed patches (transport_coder.h).
#include "common/platform/file_identity.h"
#include "common/platform/file_replace.h"
#include "common/text.h"
#include "plenvok_encode.h"
#include "transport_coder.h"

using namespace plenvok;

namespace {

// The two input paths, filled by readPaths only when both are present and non-empty.
struct Paths {
  NativePath archive, source;
};

// Null and empty paths are refused before anything is opened.
bool readPaths(const char16_t* archivePath, const char16_t* sourcePath, Paths& paths, int32_t& refusal) {
  // The archive is tested first, so when both paths are null or empty the caller gets
  // kCompressCannotReadArchive.
  refusal = !archivePath || !*archivePath  ? kCompressCannotReadArchive
            : !sourcePath || !*sourcePath ? kCompressCannotReadSource
                                           : kCompressOk;
  if (refusal != kCompressOk) return false;
  paths = {toPath(archivePath), toPath(sourcePath)};
  return true;
}

// Gives codeTransportFile a callable it can always invoke; with a null callback each report does
// nothing, and userData is passed back unchanged.
TransportProgress progressOf(CompressProgressCallback progress, void* userData) {
  return [progress, userData](double percent) {
    if (progress) progress(percent, userData);
  };
}

}  // namespace

extern "C" int32_t PlenvokEncodeCompressPatch(const char16_t* archivePath, const char16_t* sourcePath,
                                              const char16_t* compressedPath, CompressProgressCallback progress,
                                              void* userData) {
  Paths paths;
  int32_t refusal;
  if (!readPaths(archivePath, sourcePath, paths, refusal)) return refusal;
  // Checked only after the inputs, so empty input and output paths together report the input
  // refusal, not kCompressCannotWrite.
  if (!compressedPath || !*compressedPath) return kCompressCannotWrite;
  const NativePath output = toPath(compressedPath);
  // Written beside its name, never over an input nor anything but a regular
  // file, and given the name only when complete.
  if (nameState(output) == NameState::Other || sameFile(output, paths.archive) || sameFile(output, paths.source))
    return kCompressCannotWrite;
  NewFile file;
  // The coded bytes go to a numbered ".part" name beside the output, and only a result of
  // kCompressOk leads to placing it under the output name.
  if (!file.create(numberedNames(output, ".part"))) return kCompressCannotWrite;
  const int32_t result = codeTransportFile(paths.archive, paths.source, file.handle(), progressOf(progress, userData));
  if (result != kCompressOk) return result;
  // An existing file at the output name is replaced; a failed placing turns a successful coding
  // into kCompressCannotWrite.
  return file.place(output, ExistingFile::Replace) == PlaceResult::Placed ? kCompressOk : kCompressCannotWrite;
}

extern "C" int32_t PlenvokEncodeCompressPatchToFile(const char16_t* archivePath, const char16_t* sourcePath,
                                                    intptr_t compressedFile, CompressProgressCallback progress,
                                                    void* userData) {
  Paths paths;
  int32_t refusal;
  if (!readPaths(archivePath, sourcePath, paths, refusal)) return refusal;
  // -1 is the only handle refused; the caller's handle is written directly, with no part name or
  // placing and no check against the inputs.
  if (compressedFile == -1) return kCompressCannotWrite;
  return codeTransportFile(paths.archive, paths.source, compressedFile, progressOf(progress, userData));
}
