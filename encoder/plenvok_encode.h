// Plenvok encoder library: the job record, the progress callback, the message
// identifiers and the entry points. The DLL exports the entry points under
// their decorated names (see dll/PlenvokEncode_x86.def and _x64.def); programs
// that link the static library call them by the names below.
#pragma once
#include <cstddef>
#include <cstdint>

#include "common/installer_settings.h"
#include "common/plenvok_shared.h"

namespace plenvok {

// Sent for every message of a job. `value` is always 0. Only on the three
// progress messages (kEncodeMsgSourceProgress, kEncodeMsgStandardProgress,
// kEncodeMsgThalvexProgress) is the result read: kEncodeCancel stops the job.
typedef int32_t(PLENVOK_STDCALL* EncodeProgressCallback)(uint32_t messageId, uint32_t value, double stagePercent,
                                                         uint32_t overallPercent, void* userData);

#pragma pack(push, 1)
// One encoding job, filled by the caller and only read by the library. The
// record is 2492 bytes in 32-bit builds; in 64-bit builds the three pointers
// at the end are 8 bytes wide (2504 bytes).
struct EncodeJobParams {
  uint32_t versionMajor;  // copied into the archive header
  uint32_t versionMinor;
  uint32_t versionBuild;
  uint8_t reserved12[2];
  uint8_t engine;         // 0 standard engine, anything else Thalvex
  uint8_t stageMessages;  // nonzero: the driver's stage messages are sent too
  uint8_t level;          // search level 0..10; above 10 counts as 4
  uint8_t reserved17;
  uint16_t priority;  // 0 realtime, 1 high, 2 above normal, 4 below normal, else normal
  uint32_t reserved20;
  uint32_t reserved24;
  uint8_t reserved28[4];
  char16_t sourcePath[kPathUnits];  // NUL-terminated UTF-16
  char16_t targetPath[kPathUnits];
  char16_t patchPath[kPathUnits];  // written beside, then replaces a regular file of this name
  char16_t sourceVersion[kVersionTextUnits];
  char16_t targetVersion[kVersionTextUnits];
  uint32_t callerData[4];  // not read
  uint8_t reserved2456[24];
  void* userData;  // handed back as the callback's last argument
  void* ownerWindow;  // HWND of the caller; not used by the job
  EncodeProgressCallback callback;  // may be null: no messages, no cancellation
};
#pragma pack(pop)

static_assert(offsetof(EncodeJobParams, versionMajor) == 0);
static_assert(offsetof(EncodeJobParams, versionMinor) == 4);
static_assert(offsetof(EncodeJobParams, versionBuild) == 8);
static_assert(offsetof(EncodeJobParams, engine) == 14);
static_assert(offsetof(EncodeJobParams, stageMessages) == 15);
static_assert(offsetof(EncodeJobParams, level) == 16);
static_assert(offsetof(EncodeJobParams, priority) == 18);
static_assert(offsetof(EncodeJobParams, reserved20) == 20);
static_assert(offsetof(EncodeJobParams, reserved24) == 24);
static_assert(offsetof(EncodeJobParams, sourcePath) == 32);
static_assert(offsetof(EncodeJobParams, targetPath) == 792);
static_assert(offsetof(EncodeJobParams, patchPath) == 1552);
static_assert(offsetof(EncodeJobParams, sourceVersion) == 2312);
static_assert(offsetof(EncodeJobParams, targetVersion) == 2376);
static_assert(offsetof(EncodeJobParams, callerData) == 2440);
static_assert(offsetof(EncodeJobParams, reserved2456) == 2456);
static_assert(offsetof(EncodeJobParams, userData) == 2480);
static_assert(offsetof(EncodeJobParams, ownerWindow) == 2480 + sizeof(void*));
static_assert(offsetof(EncodeJobParams, callback) == 2480 + 2 * sizeof(void*));
static_assert(sizeof(void*) == 4 ? sizeof(EncodeJobParams) == 2492 : sizeof(EncodeJobParams) == 2504);

// Message identifiers (texts: PlenvokEncodeGetStringFromId).
enum EncodeMessage : uint32_t {
  kEncodeMsgStandardInitialized = 0,
  kEncodeMsgThalvexInitialized = 1,
  kEncodeMsgThalvexCanceled = 3,
  kEncodeMsgStandardCanceled = 4,  // the text a caller shows when its user cancels
  kEncodeMsgStandardStart = 0xD400,
  kEncodeMsgStandardProgress = 0xD401,
  kEncodeMsgStandardFinalizing = 0xD402,
  kEncodeMsgStandardFinalizedOk = 0xD403,
  kEncodeMsgStandardClosing = 0xD404,
  kEncodeMsgStandardDone = 0xD405,
  kEncodeMsgStandardErrors = 0xD406,
  kEncodeMsgThalvexStart = 0xD500,
  kEncodeMsgThalvexProgress = 0xD501,
  kEncodeMsgThalvexFinalizing = 0xD502,
  kEncodeMsgThalvexFinalizedOk = 0xD503,
  kEncodeMsgThalvexClosing = 0xD504,
  kEncodeMsgThalvexDone = 0xD505,
  kEncodeMsgThalvexErrors = 0xD506,
  kEncodeMsgInvalidSizes = 0xE000,
  kEncodeMsgCouldNotOpen = 0xE001,
  kEncodeMsgSourcePassDone = 0xE100,
  kEncodeMsgWritingHeader = 0xE200,
  kEncodeMsgStage = 0xE300,
  kEncodeMsgSourceProgress = 0xE301,
  kEncodeMsgNotEnoughMemory = 0xE313,
  kEncodeMsgStandardUpdatingHeader = 0xE210,
  kEncodeMsgThalvexUpdatingHeader = 0xE221,
};

// Whether a message the library sends reports that the job failed (its text
// starts with "ERROR").
constexpr bool isEncodeErrorMessage(uint32_t messageId) {
  switch (messageId) {
    case kEncodeMsgStandardErrors:
    case kEncodeMsgThalvexErrors:
    case kEncodeMsgInvalidSizes:
    case kEncodeMsgCouldNotOpen:
    case kEncodeMsgNotEnoughMemory:
      return true;
    default:
      return false;
  }
}

// The callback's answer that cancels a job.
inline constexpr int32_t kEncodeCancel = -2;

// Results of PlenvokEncodeMain. Why a job failed reaches the callback as
// its messages.
enum EncodeResult : int32_t {
  kEncodeOk = 0,
  kEncodeFailed = 1,      // failed or cancelled
  kEncodeEmptyPath = -1,  // a path was empty
};

// Results of the installer builders.
enum SfxResult : int32_t {
  kSfxOk = 0,
  kSfxStubNotFound = 1,  // no installer program (or not a Windows program), or no working memory
  kSfxStubNotLoaded = 2,
  kSfxStubNotLocked = 3,
  kSfxInstallerNotCreated = 5,  // also: the installer path names an input of the build
  kSfxStubNotWritten = 6,       // also: the patch archive cannot be opened
  kSfxArchiveEmpty = 7,
  kSfxNoCopyBuffer = 8,
  kSfxArchiveNotWritten = 9,
  kSfxRecordNotWritten = 17,
};

// What an installer builder's result means, for a person; never null.
constexpr const char16_t* sfxResultText(int32_t result) {
  switch (result) {
    case kSfxOk: return u"the installer was written";
    case kSfxStubNotFound: return u"the installer program is missing or is not a Windows program";
    case kSfxStubNotLoaded:
    case kSfxStubNotLocked: return u"the installer program cannot be loaded";
    case kSfxInstallerNotCreated: return u"the installer file cannot be created (or it names the patch itself)";
    case kSfxStubNotWritten: return u"the installer program could not be written, or the patch cannot be opened";
    case kSfxArchiveEmpty: return u"the patch is empty";
    case kSfxNoCopyBuffer: return u"out of memory";
    case kSfxArchiveNotWritten: return u"the patch could not be copied completely (disk full?)";
    case kSfxRecordNotWritten: return u"the settings could not be written (disk full?)";
    default: return u"unknown error";
  }
}

// Results of the compressing entries (compressed patches, below).
enum CompressResult : int32_t {
  kCompressOk = 0,
  kCompressCannotReadArchive = 1,
  kCompressNotAnArchive = 2,     // not an intact patch archive (or one already compressed)
  kCompressUnusualArchive = 3,   // laid out otherwise than the engines lay out archives
  kCompressCannotReadSource = 4,
  kCompressWrongSource = 5,      // not the old file the archive was made from
  kCompressTooLarge = 6,         // an archive of 4 GiB or more
  kCompressNoMemory = 7,
  kCompressCannotWrite = 8,      // the output cannot be written, or it names an input
};

// What a CompressResult means, for a person; never null.
constexpr const char16_t* compressResultText(int32_t result) {
  switch (result) {
    case kCompressOk: return u"The compressed patch was written.";
    case kCompressCannotReadArchive: return u"The patch archive cannot be read.";
    case kCompressNotAnArchive: return u"The file is not an intact patch archive.";
    case kCompressUnusualArchive:
      return u"The patch archive is laid out otherwise than this version of Plenvok writes archives, so it cannot be "
             u"compressed.";
    case kCompressCannotReadSource: return u"The old file cannot be read.";
    case kCompressWrongSource: return u"The old file is not the one the patch archive was made from.";
    case kCompressTooLarge: return u"The patch archive is too large to be compressed (4 GiB or more).";
    case kCompressNoMemory: return u"There is not enough memory to compress the patch archive.";
    case kCompressCannotWrite:
      return u"The compressed patch cannot be written (is the folder writable, is the disk full, or does it name "
             u"one of the inputs?).";
    default: return u"Unknown result.";
  }
}

// Told how far the compressing is, 0 to 100.
typedef void (*CompressProgressCallback)(double percent, void* userData);

// Shows the "Empty Values?" notice of a job with an empty path. The default
// is a message box in the DLL and a line on standard error in the static
// library; tests and the command-line tool install their own. Null restores
// the default.
typedef void (*EncodeNoticeHandler)(const char16_t* text, const char16_t* caption);

}  // namespace plenvok

extern "C" {

// Runs one job on the calling thread (jobs of a process run one at a time).
// The inputs are opened first; the archive is written beside the patch path
// (PATCH.part) and takes that name only when the job succeeds, so a job that
// fails or is cancelled leaves a file of that name as it was. Only a
// regular file is replaced. DLL export _Plenvok_DLL_Encode_Main_@4.
int32_t PLENVOK_STDCALL PlenvokEncodeMain(const plenvok::EncodeJobParams* params);

// Text of a message identifier; "Unknown Callback Message ID" for others.
// DLL export _Plenvok_DLL_Encode_Get_String_from_ID_@4.
const char16_t* PLENVOK_STDCALL PlenvokEncodeGetStringFromId(uint32_t messageId);

// Versions (major << 16 | minor << 8 | build) and build numbers of the four
// components; returns 0. DLL export _Plenvok_DLL_Encode_Get_Versions_@32.
int32_t PLENVOK_STDCALL PlenvokEncodeGetVersions(uint32_t* version1, uint32_t* build1, uint32_t* version2,
                                                 uint32_t* build2, uint32_t* version3, uint32_t* build3,
                                                 uint32_t* version4, uint32_t* build4);

// 0x32 in 32-bit builds, 0x64 in 64-bit builds.
// DLL export _Plenvok_DLL_Encode_Is_32bit_or_64bit_Running_@0.
uint32_t PLENVOK_STDCALL PlenvokEncodeIs32bitOr64bitRunning(void);

// Installs the handler of the "Empty Values?" notice (see EncodeNoticeHandler).
void PlenvokEncodeSetNoticeHandler(plenvok::EncodeNoticeHandler handler);

// Wraps the patch archive named in `settings` into the self-extracting
// installer it names, with the installer program this library carries for
// its own width (the DLL only), and fills in the record's checksums and sizes. `mode` 160
// stores the record as it is, 161 scrambled. The record's callback receives
// the copy progress. DLL export _Plenvok_DLL_Encode_Make_SFX_@8.
int32_t PLENVOK_STDCALL PlenvokEncodeMakeSfx(plenvok::InstallerSettings* settings, uint32_t mode);

// The same with an installer program given by the caller (a Windows program
// of either width, read from a file), for builds of installers elsewhere.
int32_t PlenvokEncodeMakeSfxWithStub(plenvok::InstallerSettings* settings, uint32_t mode, const uint8_t* stub,
                                     size_t stubSize);

// The same, storing an LZMA payload in place of the archive (see
// common/installer_file.h): the open file `payloadFile` (a handle, read from
// its start) holds it, and it restores the archive of `archiveSize` bytes
// whose checksum the caller has put in the record's patch checksum. A
// compressed patch in `payloadFile` (PlenvokEncodeCompressPatchToFile) is
// stored as a transport payload instead, with the archive's size and
// checksum that it records.
int32_t PlenvokEncodeMakeCompressedSfxWithStub(plenvok::InstallerSettings* settings, uint32_t mode,
                                               const uint8_t* stub, size_t stubSize, intptr_t payloadFile,
                                               uint64_t archiveSize);

// Compressed patches: an archive coded for transport (common/transport_format.h),
// which LZMA compresses much better than the archive itself. A decoder
// restores the archive from it byte for byte, with the help of the old file
// it was made from; the archive stays the default form of a patch.
//
// Writes `compressedPath`, the compressed form of the archive at
// `archivePath` made from the old file `sourcePath`: a CompressResult. The
// output is written beside its name and takes it only when complete
// (replacing a regular file of that name). `progress` may be null.
int32_t PlenvokEncodeCompressPatch(const char16_t* archivePath, const char16_t* sourcePath,
                                   const char16_t* compressedPath, plenvok::CompressProgressCallback progress,
                                   void* userData);

// The same into the open file `compressedFile` (a handle, written from its
// start), for a caller that checks the compressed patch before it gives it
// a name (common/platform/file_replace.h).
int32_t PlenvokEncodeCompressPatchToFile(const char16_t* archivePath, const char16_t* sourcePath,
                                         intptr_t compressedFile, plenvok::CompressProgressCallback progress,
                                         void* userData);

}  // extern "C"
