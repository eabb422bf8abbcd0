// plenvok make-installer: wraps a patch archive into a self-extracting
// installer for Windows, with the installer program built for Windows (which
// on any other system is just bytes to put in front).
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "commands.h"
#include "compressed_patch.h"
#include "common/payload_packer.h"
#include "common/payload_unpacker.h"
#include "common/platform/binary_file.h"
#include "common/background_look.h"
#include "common/checksum.h"
#include "common/installer_file.h"
#include "common/installer_settings.h"
#include "common/platform/file_identity.h"
#include "common/platform/file_replace.h"
#include "common/text.h"
#include "decoder/plenvok_decode.h"
#include "plenvok_encode.h"
#include "progress.h"
#include "record_fields.h"

#ifdef _WIN32
#include <windows.h>
#endif

#ifndef PLENVOK_INSTALLER_STUB
// With no stub compiled in, defaultStub falls back to this empty path on non-Windows builds, and
// runMakeInstaller then refuses to run without --stub.
#define PLENVOK_INSTALLER_STUB ""
#endif

namespace plenvok::cli {
namespace {

namespace fs = std::filesystem;

void printMakeInstallerHelp(FILE* out) {
  std::fprintf(out,
      "usage: plenvok make-installer [OPTIONS] PATCH INSTALLER\n"
      "\n"
      "Writes INSTALLER, a Windows program that applies PATCH on the user's machine:\n"
      "it finds the file the patch was made for (beside itself, in the current\n"
      "folder, or on its command line), checks it and updates it in place.\n"
      "\n"
      "options:\n"
      "  --compress              store the patch compressed: a smaller installer, which restores\n"
      "                          the patch beside the file it updates before it applies it; with\n"
      "                          --source the patch is coded for transport (far smaller, restored\n"
      "                          with the user's old file), else LZMA-compressed (a patch that does\n"
      "                          not compress is stored as it is). A compressed patch ('plenvok\n"
      "                          encode --compress') is always stored compressed, as it is\n"
      "  --source FILE           the old file the patch was made from, for --compress\n"
      "  --mode 160|161          how the settings are stored: 160 plain, 161 scrambled (default)\n"
      "  --silent                the installer shows no window\n"
      "  --wait-for-ok           the installer's window waits for OK at the end\n"
      "                          (by default it closes by itself after a successful update)\n"
      "  --no-backup             do not keep the old file as NAME.bak\n"
      "  --product-name TEXT     drawn large on the background window (max 255 characters)\n"
      "  --web-link TEXT         drawn at the bottom of the background window\n"
      "  --company TEXT          stored with the settings\n"
      "  --copyright TEXT        drawn at the bottom left of the background window\n"
      "  --window 0-4            background window: 0 none, 1 standard with caption and\n"
      "                          buttons (default), 2 caption only, 3 bordered, 4 background only\n"
      "  --fill solid|vertical|horizontal\n"
      "                          background fill (default vertical gradient)\n"
      "  --colors START,END,SOLID\n"
      "                          colours as RRGGBB hex: gradient start, gradient end, solid\n"
      "                          (default 0F2F5F,5F8FCF,1F3F6F)\n"
      "  --stub FILE             the installer program to put in front: PlenvokInstaller_x64.exe\n"
      "                          or PlenvokInstaller_x86.exe of a Windows build; the width of the\n"
      "                          installer is the width of this program. Default: %s\n"
      "  --force                 replace INSTALLER if it exists\n"
      "  --quiet                 no progress bar and no messages, only errors\n"
      "  --help                  this text\n"
      "\n"
      "exit status: 0 the installer was written, 1 it could not be written,\n"
      "             2 bad command line\n",
#ifdef _WIN32
      "PlenvokInstaller_x64.exe (or _x86) beside this program"
#else
      PLENVOK_INSTALLER_STUB[0] ? "PlenvokInstaller_x64.exe beside this program, else " PLENVOK_INSTALLER_STUB
                                : "PlenvokInstaller_x64.exe beside this program"
#endif
  );
}

// "RRGGBB" (optionally with '#' or "0x") to a COLORREF (0x00BBGGRR).
bool parseColour(std::string text, uint32_t& out) {
  if (text.rfind("#", 0) == 0) text.erase(0, 1);
  else if (text.rfind("0x", 0) == 0 || text.rfind("0X", 0) == 0) text.erase(0, 2);
  // Exactly six hex digits must remain after the prefix; strtoul stops at the first non-hex
  // character, and anything left at end rejects the text.
  if (text.size() != 6) return false;
  char* end = nullptr;
  const unsigned long rgb = std::strtoul(text.c_str(), &end, 16);
  if (*end) return false;
  // Swaps the red and blue bytes: 1F3F6F (red 1F, green 3F, blue 6F) becomes 0x006F3F1F.
  out = uint32_t(((rgb >> 16) & 0xFF) | (rgb & 0xFF00) | ((rgb & 0xFF) << 16));
  return true;
}

bool parseColours(const std::string& text, InstallerSettings& settings) {
  // b is searched after a; when a is npos, searching from npos also gives npos. For
  // "0F2F5F,5F8FCF,1F3F6F", a is 6 and b is 13, giving three six-digit parts; a fourth part stays
  // in the third and fails its length check.
  const size_t a = text.find(','), b = text.find(',', a == std::string::npos ? a : a + 1);
  if (a == std::string::npos || b == std::string::npos) return false;
  // The parts are parsed left to right and stop at the first bad one, so earlier colours may
  // already be overwritten when this returns false.
  return parseColour(text.substr(0, a), settings.gradientStartColour) &&
         parseColour(text.substr(a + 1, b - a - 1), settings.gradientEndColour) &&
         parseColour(text.substr(b + 1), settings.solidColour);
}

fs::path defaultStub() {
#ifdef _WIN32
  std::vector<wchar_t> buffer(32768);
  // n is the count copied, zero when the call fails, so the wstring takes only what was written.
  const DWORD n = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
  const fs::path folder = fs::path(std::wstring(buffer.data(), n)).parent_path();
  // The default stub matches this tool's own pointer width: a 64-bit build picks the x64 installer
  // program.
  return folder / (sizeof(void*) == 8 ? L"PlenvokInstaller_x64.exe" : L"PlenvokInstaller_x86.exe");
#else
  // A release package carries the installer programs beside the tool.
  std::error_code error;
  // /proc/self/exe names the running program on Linux; if it cannot be read, error is set and the
  // compiled-in path is used.
  const fs::path beside = fs::read_symlink("/proc/self/exe", error).parent_path() / "PlenvokInstaller_x64.exe";
  if (!error && fs::is_regular_file(beside, error)) return beside;
  return PLENVOK_INSTALLER_STUB;
#endif
}

// Reads the whole file. An empty file gives an empty vector and true, which the image checks then
// reject.
bool readFile(const fs::path& path, std::vector<uint8_t>& bytes) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return !in.bad();
}

// The archive's fingerprint, which the installer checks before it changes anything.
bool fingerprint(const fs::path& path, uint32_t& sum) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::vector<char> buffer(1 << 20);
  // An empty file leaves the seed as its sum.
  sum = kChecksumSeed;
  // The last read falls short and fails, but it still has gcount bytes, which must be summed; the
  // loop ends when a read gives nothing.
  while (in.read(buffer.data(), buffer.size()) || in.gcount() > 0)
    sum = adler32Update(sum, buffer.data(), static_cast<uint64_t>(in.gcount()));
  // A failed read also ends the loop; bad() tells that apart from a normal end of file.
  return !in.bad();
}

// Carries the progress bar to onProgress through the settings' userData value.
struct Session {
  ProgressBar bar;
};

// The compressed patch: a file beside the installer that lives only as long
// as its handle (file_replace.h).
struct Payload {
  // -1 means no file was created. Any other handle is closed once, by the destructor; copying is
  // deleted so no second owner can close it again.
  intptr_t handle = -1;
  uint64_t size = 0;
  Payload() = default;
  Payload(const Payload&) = delete;
  Payload& operator=(const Payload&) = delete;
  ~Payload() {
    if (handle != -1) native_file::close(handle);
  }
};

// Compresses the patch into `payload`, and restores it again to make sure
// that it gives back the patch (`checksum`); returns what went wrong, or
// nothing.
std::string compressPatch(const fs::path& patchPath, uint64_t patchSize, uint32_t checksum,
                          const fs::path& installerPath, Payload& payload, ProgressBar& bar) {
  // The scratch file takes a numbered name beside the installer with a .lzma ending; -1 means none
  // could be created.
  payload.handle = createScratchFile(numberedNames(installerPath, ".lzma"));
  if (payload.handle == -1) return "cannot create a file beside the installer (is its folder writable?)";
  BinaryFile in(1 << 20), out(1 << 20);
  if (!in.open(patchPath, FileMode::Read)) return "cannot read the patch";
  // out writes through the payload's own handle, so the packed bytes land in the file the Payload
  // owns.
  if (!out.attach(payload.handle)) return "cannot write beside the installer";
  const PackResult result = packPayload(
      in, patchSize, [&](const uint8_t* bytes, size_t n) { return out.write(bytes, n); },
      [&](uint64_t done) {
        // An empty patch reports 100 percent instead of dividing by zero.
        const double percent = patchSize ? 100.0 * double(done) / double(patchSize) : 100.0;
        bar.update(percent, static_cast<unsigned>(percent), "Compressing the patch");
      });
  // Closed before the size is taken, so buffered bytes are counted. A failed close is reported
  // only after the pack result, which names the more specific problem.
  const bool written = out.close();
  // A negative size from a failed query is clamped to 0.
  payload.size = uint64_t(std::max<int64_t>(native_file::size(payload.handle), 0));
  switch (result) {
    case PackResult::Ok: break;
    case PackResult::NoMemory: return "out of memory while compressing the patch";
    case PackResult::CannotRead: return "the patch could not be read completely";
    case PackResult::CannotWrite: return "the compressed patch could not be written (disk full?)";
  }
  // Packing succeeded, but the final flush did not.
  if (!written) return "the compressed patch could not be written (disk full?)";
  // What the installer program will restore, restored here first.
  BinaryFile stored(1 << 20);
  // The restored bytes are summed with the same seed and Adler-32 as fingerprint, so sum equals
  // checksum only when the payload gives back the patch byte for byte.
  uint32_t sum = kChecksumSeed;
  // The handle is attached a second time to read back what was just written. The sink always
  // accepts, so only an unpack failure or a wrong sum rejects the payload.
  const bool restores = stored.attach(payload.handle) &&
                        unpackPayload(stored, payload.size, patchSize, [&](const uint8_t* bytes, size_t n) {
                          sum = adler32Update(sum, bytes, n);
                          return true;
                        }) == UnpackResult::Ok;
  if (!restores || sum != checksum) return "the compressed patch does not restore the patch; nothing was written";
  // An empty string means success, which the caller tests with empty().
  return {};
}

// Codes the patch for transport into `payload` with the old file `source`,
// and makes sure that the decoder restores the patch from it; returns what
// went wrong, or nothing.
std::string codeTransportPayload(const fs::path& patchPath, const fs::path& source, const fs::path& installerPath,
                                 Payload& payload, ProgressBar& bar) {
  payload.handle = createScratchFile(numberedNames(installerPath, ".pvkz"));
  if (payload.handle == -1) return "cannot create a file beside the installer (is its folder writable?)";
  // Returns a problem text, empty on success. The size is taken even on failure, but the caller
  // then stops without using it.
  const std::string problem = codeCompressedPatch(patchPath, source, payload.handle, installerPath, bar);
  payload.size = uint64_t(std::max<int64_t>(native_file::size(payload.handle), 0));
  return problem;
}

int PLENVOK_CDECL onProgress(uint32_t, uint32_t, double, double percent, uintptr_t user, WindowHandle) {
  // user is the Session address placed in userData before the build; every call returns 0.
  auto* session = reinterpret_cast<Session*>(user);
  session->bar.update(percent, static_cast<unsigned>(percent), "Building the installer");
  return 0;
}

}  // namespace

int runMakeInstaller(int argc, char** argv) {
  // A new record with the tool's own look; the options change some of it.
  InstallerSettings settings = initialInstallerSettings();
  settings.backgroundStyle = kFrameCaptionAndButtons;
  settings.backgroundFill = kFillVertical;
  parseColours("0F2F5F,5F8FCF,1F3F6F", settings);

  uint32_t mode = kRecordModeScrambled;
  bool quiet = false, force = false, compress = false;
  // The stub default is resolved before parsing; --stub replaces it.
  fs::path stubPath = defaultStub(), sourcePath;
  std::vector<std::string> files;

  auto usageError = [](const std::string& what) {
    std::fprintf(stderr, "plenvok make-installer: %s\n(see 'plenvok make-installer --help')\n", what.c_str());
    return kExitUsage;
  };
  for (int i = 0; i < argc; ++i) {
    const std::string arg = argv[i];
    std::string v;
    // value takes the next argument into v and moves i past it; it is false when the option is the
    // last argument.
    auto value = [&]() {
      if (i + 1 >= argc) return false;
      v = argv[++i];
      return true;
    };
    // Stores an option's text in a fixed field of kInstallerTextUnits. A text that does not fit
    // becomes a usage error; a stored one returns kExitOk, which the callers below treat as a
    // signal to go on.
    auto text = [&](char16_t* field) {
      if (!value()) return usageError(arg + " needs a value");
      if (!putText(field, kInstallerTextUnits, v)) return usageError(arg + " is longer than 255 characters");
      return kExitOk;
    };
    if (arg == "--help" || arg == "-h") {
      printMakeInstallerHelp(stdout);
      return kExitOk;
    } else if (arg == "--quiet" || arg == "-q") {
      quiet = true;
    } else if (arg == "--force") {
      force = true;
    } else if (arg == "--compress") {
      compress = true;
    } else if (arg == "--source") {
      if (!value()) return usageError("--source needs a file");
      sourcePath = pathOf(v);
    } else if (arg == "--silent") {
      settings.windowAtStart = kStartSilent;
    } else if (arg == "--wait-for-ok") {
      settings.windowAtExit = kExitOnOk;
    } else if (arg == "--no-backup") {
      settings.backUpTarget = 0;
    } else if (arg == "--mode") {
      // Only the two record modes pass, so stoul cannot throw here.
      if (!value() || (v != "160" && v != "161")) return usageError("--mode needs 160 or 161");
      mode = uint32_t(std::stoul(v));
    } else if (arg == "--window") {
      // A single digit from 0 to 4 is required, and its value is stored directly as the frame
      // style.
      if (!value() || v.size() != 1 || v[0] < '0' || v[0] > '4') return usageError("--window needs a number from 0 to 4");
      settings.backgroundStyle = uint32_t(v[0] - '0');
    } else if (arg == "--fill") {
      if (!value()) return usageError("--fill needs a value");
      if (v == "solid") settings.backgroundFill = kFillSolid;
      else if (v == "vertical") settings.backgroundFill = kFillVertical;
      else if (v == "horizontal") settings.backgroundFill = kFillHorizontal;
      else return usageError("unknown fill '" + v + "' (solid, vertical or horizontal)");
    } else if (arg == "--colors" || arg == "--colours") {
      if (!value() || !parseColours(v, settings)) return usageError(arg + " needs START,END,SOLID as RRGGBB hex");
    } else if (arg == "--product-name") {
      if (int r = text(settings.productName)) return r;
    } else if (arg == "--web-link") {
      if (int r = text(settings.productLink)) return r;
    } else if (arg == "--company") {
      if (int r = text(settings.companyName)) return r;
    } else if (arg == "--copyright") {
      if (int r = text(settings.copyright)) return r;
    } else if (arg == "--stub") {
      if (!value()) return usageError("--stub needs a file");
      stubPath = pathOf(v);
    } else if (arg.size() > 1 && arg[0] == '-') {
      return usageError("unknown option '" + arg + "'");
    } else {
      files.push_back(arg);
    }
  }
  // Files are positional: the first is the patch, the second the installer.
  if (files.size() != 2) return usageError("needs PATCH and INSTALLER");
  // Without --compress, --source would have no effect, so it is rejected.
  if (!sourcePath.empty() && !compress) return usageError("--source is for --compress");
  // Both paths go into fixed fields of the settings record, which is what the library reads them
  // from.
  if (!putPath(settings.patchPath, files[0]) || !putPath(settings.installerPath, files[1]))
    return usageError("a path is longer than 379 characters");
  // Empty when defaultStub found no program or --stub was given an empty name.
  if (stubPath.empty()) return usageError("this build knows no installer program: give one with --stub FILE");

  const std::string stubShown = shownPath(stubPath);
  auto failure = [](const std::string& what) {
    std::fprintf(stderr, "plenvok make-installer: %s\n", what.c_str());
    return kExitFailed;
  };
  std::vector<uint8_t> stub;
  if (!readFile(stubPath, stub)) return failure("cannot read the installer program " + stubShown);
  // An installer finds its settings where the program's image ends: a
  // program with anything behind its image (a signature, say) would make
  // installers that never run. Sign the finished installer instead.
  const auto imageEnd = peImageEnd(stub);
  // The stub must have a program image whose end is known, a readable signature entry, and a
  // recognised width.
  const auto signature = peSignatureOf(stub);
  if (!imageEnd || !signature || !stubWidthOf(stub))
    return failure(stubShown + " is not a Windows installer program");
  // The image must end exactly at the end of the file, and there must be no signature table. For
  // example, a 100000-byte stub whose image ends at 98000 is refused, with 2000 bytes reported;
  // min keeps the subtraction from wrapping if the image end lay past the file.
  if (*imageEnd != stub.size() || signature->tableOffset != 0)
    return failure(stubShown + " has " + std::to_string(stub.size() - std::min<uint64_t>(*imageEnd, stub.size())) +
                   " bytes behind its program image (is it signed?): give the unsigned installer program, and sign "
                   "the finished installer");

  const fs::path patchPath = pathOf(files[0]), installerPath = pathOf(files[1]);
  const std::string patchShown = shownPath(patchPath), installerShown = shownPath(installerPath);
  std::error_code error;
  bool existing = false;
  // outputRefusal decides from force whether an existing installer may be replaced, and sets
  // existing for the final failure message.
  if (const std::string refused = outputRefusal(installerPath, force, &existing); !refused.empty())
    return failure(refused);
  // Refused before any work, since the build reads these files while the installer is being
  // written.
  if (sameFile(installerPath, patchPath) || sameFile(installerPath, stubPath) ||
      (!sourcePath.empty() && sameFile(installerPath, sourcePath)))
    return failure(installerShown + " is an input of this build; give another INSTALLER");
  PatchHeader header{};
  // Reads only the archive header; the three failures are told apart so the message names the
  // cause.
  const int headerResult = PlenvokDecodeReadHeader(patchPath.u16string().c_str(), 0, &header);
  if (headerResult == kDecodeNotAnArchive) return failure(patchShown + " is not a patch archive");
  if (headerResult == kDecodeNeedsNewerDecoder) return failure(patchShown + " needs a newer version of Plenvok");
  if (headerResult != kDecodeOk) return failure(patchShown + " is a damaged patch archive (its header does not read back intact)");
  // The Adler-32 of the whole patch file goes into the settings, and compressPatch checks its
  // restored bytes against the same value.
  if (!fingerprint(patchPath, settings.patchChecksum)) return failure("cannot read the patch " + patchShown);

  const std::time_t now = std::time(nullptr);
  // gmtime can return null; the three build-time fields then keep their initial values.
  if (const std::tm* utc = std::gmtime(&now)) {
    // Each field packs two numbers, with the larger unit in the high 16 bits: minute 7 and second
    // 9 give 0x00070009.
    settings.buildMinuteSecond = uint32_t(utc->tm_min) << 16 | uint32_t(utc->tm_sec);
    settings.buildDayHour = uint32_t(utc->tm_mday) << 16 | uint32_t(utc->tm_hour);
    // tm_mon counts from 0 and tm_year from 1900, so both are corrected to calendar values.
    settings.buildMonthYear = uint32_t(utc->tm_mon + 1) << 16 | uint32_t(utc->tm_year + 1900);
  }

  // The bar draws only when the tool is not quiet.
  Session session{ProgressBar(!quiet)};
  // A compressed patch is made into a file beside the installer first, and
  // that file goes whatever happens. One made already travels as it is.
  CompressedPatchFacts compressedFacts;
  // When PATCH is already a compressed patch file, its facts give the size of the archive it
  // restores to.
  const bool alreadyCompressed = readCompressedPatchFacts(patchPath, compressedFacts);
  // Otherwise the file's own size is used; a failed query sets error and returns -1 as an unsigned
  // value, which the check below rejects.
  const uint64_t archiveSize = alreadyCompressed ? compressedFacts.archiveSize : fs::file_size(patchPath, error);
  // Transport coding needs the old file, so for a fresh patch only --compress with --source
  // chooses it.
  const bool transport = alreadyCompressed || (compress && !sourcePath.empty());
  Payload payload;
  if (compress && !alreadyCompressed) {
    // Checked only when compressing here: a failed size query or a patch above
    // kMaxCompressedArchive stops the build.
    if (error || archiveSize > kMaxCompressedArchive)
      return failure("--compress takes patches below 4 GiB; " + patchShown + " is larger");
    const std::string problem =
        transport ? codeTransportPayload(patchPath, sourcePath, installerPath, payload, session.bar)
                  : compressPatch(patchPath, archiveSize, settings.patchChecksum, installerPath, payload, session.bar);
    if (!problem.empty()) {
      session.bar.finish();
      return failure(problem);
    }
    // Nothing gained: the archive itself makes the smaller installer.
    if (payload.size >= archiveSize) {
      compress = false;
      session.bar.finish();
      if (!quiet)
        std::fprintf(stderr,
                     "plenvok make-installer: the patch does not compress (%llu bytes would take %llu); it is "
                     "stored as it is\n",
                     (unsigned long long)archiveSize, (unsigned long long)payload.size);
    }
  }
  // The library builds the installer beside its name, reads it back, and
  // only then gives it the name (replacing an existing installer, which
  // --force allowed above). A compressed patch named as the patch is stored
  // as it is, by its kind.
  settings.progressCallback = onProgress;
  // The Session stays on this stack frame until the build call returns, so onProgress can use it
  // throughout.
  settings.userData = reinterpret_cast<uintptr_t>(&session);
  // A compressed patch file given as PATCH also takes the plain call; only a payload made in this
  // run is passed by handle.
  const bool payloadMade = compress && !alreadyCompressed;
  // The compressed call receives the payload handle together with archiveSize, the size of the
  // patch the payload restores.
  const int result = payloadMade ? PlenvokEncodeMakeCompressedSfxWithStub(&settings, mode, stub.data(), stub.size(),
                                                                          payload.handle, archiveSize)
                                 : PlenvokEncodeMakeSfxWithStub(&settings, mode, stub.data(), stub.size());
  session.bar.finish();
  // sfxResultText gives the library's text for the result code, and existing tells whether an old
  // installer was there to keep.
  if (result != kSfxOk) {
    std::fprintf(stderr, "plenvok make-installer: %s (result %d); %s\n", toUtf8(sfxResultText(result)).c_str(), result,
                 existing ? "the existing installer was left as it was" : "nothing was written");
    return kExitFailed;
  }
  if (!quiet) {
    std::fprintf(stderr, "plenvok make-installer: %s -> %s (%llu bytes, patch checksum 0x%08X)\n", patchShown.c_str(),
                 installerShown.c_str(), (unsigned long long)fs::file_size(installerPath, error),
                 settings.patchChecksum);
    if (payloadMade || alreadyCompressed) {
      // The stored size is the compressed file's own size, or that of the payload made here.
      const uint64_t stored = alreadyCompressed ? compressedFacts.size : payload.size;
      std::fprintf(stderr, "plenvok make-installer: patch of %llu bytes stored %s in %llu bytes (%.1f%%)\n",
                   (unsigned long long)archiveSize,
                   transport ? "compressed (restored with the old file)" : "LZMA-compressed",
                   (unsigned long long)stored, 100.0 * double(stored) / double(archiveSize ? archiveSize : 1));
    }
    // This hint is shown only after LZMA compression was used, since transport coding needs
    // --source.
    if (payloadMade && !transport)
      std::fprintf(stderr, "plenvok make-installer: with --source OLD the patch is coded for transport, which takes "
                           "much less\n");
  }
  return kExitOk;
}

}  // namespace plenvok::cli
