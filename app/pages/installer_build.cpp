#include "pages/installer_build.h"

#include <windows.h>

#include <atomic>
#include <cwchar>
#include <utility>

#include "common/checksum.h"

namespace plenvok::app {

namespace {

constexpr size_t kFingerprintChunk = 22208;

// The last whole percentage the library reported, for the whole process:
// a build whose first report repeats the last one of the previous build
// adds no line for it.
std::atomic<int> lastReportedPercent{0};

template <typename... Args>
std::wstring format(const wchar_t* pattern, Args... args) {
  wchar_t line[1024];
  swprintf(line, std::size(line), pattern, args...);
  return line;
}

const wchar_t* wide(const char16_t* text) { return reinterpret_cast<const wchar_t*>(text); }

// Why a patch is refused, as the command-line tool says it.
std::wstring refusalLine(const std::wstring& path, int headerResult) {
  const wchar_t* why = headerResult == plenvok::kDecodeNeedsNewerDecoder ? L"needs a newer version of Plenvok\u2122"
                       : headerResult == plenvok::kDecodeOneCheckWordFails ||
                               headerResult == plenvok::kDecodeBothCheckWordsFail
                           ? L"is a damaged Plenvok\u2122 patch archive (its header does not read back intact)"
                           : L"is not a Plenvok\u2122 patch archive";
  return format(L"ERROR: '%ls' %ls: no installer was made.", path.c_str(), why);
}

}  // namespace

InstallerBuild::InstallerBuild(const LibraryEntries& libraries, const plenvok::InstallerSettings& record,
                               std::wstring patchPath, std::wstring installerPath)
    : libraries_(libraries), record_(record), patchPath_(std::move(patchPath)), installerPath_(std::move(installerPath)) {}

bool InstallerBuild::stopRequested() {
  if (stopCheck_ && *stopCheck_ && (*stopCheck_)()) stopWasRequested_ = true;
  return stopWasRequested_;
}

int InstallerBuild::run(const Reporter& report, const StopCheck& stopRequested) {
  report_ = &report;
  stopCheck_ = &stopRequested;
  struct Forget {
    InstallerBuild& build;
    ~Forget() { build.report_ = nullptr, build.stopCheck_ = nullptr; }
  } forget{*this};

  fingerprint_.reset();
  if (patchPath_.empty()) {
    outcome_ = Outcome::NoPatch;
    return result_ = kFingerprintFailed;
  }
  if (!patchIsUsable()) return result_;

  report({format(L"Calculating Adler32 on file '%ls', please wait...", patchPath_.c_str())});
  fingerprint_ = computeFingerprint();
  if (this->stopRequested()) {
    outcome_ = Outcome::Stopped;
    closingLines_.push_back(L"The Plenvok\u2122 Patch Installer build was canceled: no installer was made.");
    return result_ = plenvok::kEncodeCancel;
  }
  if (fingerprint_) {
    record_.patchChecksum = *fingerprint_;
    report({format(L"Done calculating Adler32 on file '%ls' [ADLER32 = 0x%08X]", patchPath_.c_str(), *fingerprint_)});
  } else {
    // The library decides whether the patch can be used; it takes its own
    // checksum of it.
    report({format(L"Unable to calculate Adler32 on file '%ls'", patchPath_.c_str())});
  }

  record_.progressCallback = onLibraryProgress;
  record_.userData = reinterpret_cast<uintptr_t>(this);
  result_ = libraries_.encodeMakeSfx(&record_, plenvok::kRecordModeScrambled);
  const bool built = result_ == plenvok::kSfxOk;
  outcome_ = built ? Outcome::Built : Outcome::LibraryFailed;
  closingLines_.push_back(
      format(L"Done making Plenvok Patch Updater! Result = %d {%ls}", result_, built ? L"Ok!" : L"with errors!"));
  if (built) {
    closingLines_.push_back(format(L"Self Extracting Patch created ok! {Result = %d}", result_));
  } else {
    closingLines_.push_back(format(L"Self Extracting Patch returned an error! {Result = %d}", result_));
    closingLines_.push_back(format(L"ERROR: no installer was made (%ls); an installer already there was left as it was.",
                                   wide(plenvok::sfxResultText(result_))));
  }
  return result_;
}

// The installer would carry a patch that no installer can apply: refuse
// what the decoder's header reader does not read back intact.
bool InstallerBuild::patchIsUsable() {
  if (!libraries_.queryPatchHeader) {
    outcome_ = Outcome::Refused;
    result_ = plenvok::kDecodeCannotOpen;
    closingLines_.push_back(format(
        L"ERROR: the Plenvok\u2122 Decode Dll is not loaded, so '%ls' cannot be checked: no installer was made.",
        patchPath_.c_str()));
    return false;
  }
  plenvok::PatchHeader header{};
  const int headerResult =
      libraries_.queryPatchHeader(reinterpret_cast<const char16_t*>(patchPath_.c_str()), 0, &header);
  if (headerResult == plenvok::kDecodeOk) return true;
  outcome_ = Outcome::Refused;
  result_ = headerResult;
  closingLines_.push_back(refusalLine(patchPath_, headerResult));
  return false;
}

// Adler-32 of the whole patch, read in 22208-byte chunks, with the progress
// bar following the bytes read. None when the file cannot be read or is
// empty, or when the sum stays at its seed.
std::optional<uint32_t> InstallerBuild::computeFingerprint() {
  HANDLE file = CreateFileW(patchPath_.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                            FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
  if (file == INVALID_HANDLE_VALUE) return std::nullopt;
  LARGE_INTEGER size{};
  bool complete = GetFileSizeEx(file, &size) && size.QuadPart > 0;
  uint32_t sum = plenvok::kChecksumSeed;
  std::vector<uint8_t> chunk(kFingerprintChunk);
  uint64_t done = 0;
  int shownPercent = -1;
  while (complete && done < static_cast<uint64_t>(size.QuadPart)) {
    DWORD got = 0;
    if (!ReadFile(file, chunk.data(), static_cast<DWORD>(chunk.size()), &got, nullptr) || got == 0) {
      complete = false;
      break;
    }
    sum = plenvok::adler32Update(sum, chunk.data(), got);
    done += got;
    const int percent = static_cast<int>(done * 100 / static_cast<uint64_t>(size.QuadPart));
    if (percent != shownPercent) (*report_)({{}, shownPercent = percent});
    if (stopRequested()) {
      complete = false;
      break;
    }
  }
  CloseHandle(file);
  if (!complete || sum == plenvok::kChecksumSeed) return std::nullopt;
  return sum;
}

int PLENVOK_CDECL InstallerBuild::onLibraryProgress(uint32_t, uint32_t, double, double percent, uintptr_t userData,
                                                    plenvok::WindowHandle) {
  auto* build = reinterpret_cast<InstallerBuild*>(userData);
  if (!build) return -108;
  // The library goes on whatever the answer; asking holds it here while the
  // user is asked whether to cancel.
  build->stopRequested();
  const int whole = static_cast<int>(percent);
  if (whole == lastReportedPercent.load()) return 0;
  lastReportedPercent = whole;
  if (build->report_) (*build->report_)({format(L"Building Plenvok\u2122 Patch Installer %d%ls", whole, L"%"), whole});
  return 0;
}

}  // namespace plenvok::app
