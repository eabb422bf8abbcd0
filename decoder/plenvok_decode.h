// Plenvok decoder: rebuilds a target file from a source file and a patch
// archive, and accepts the result only when its size and checksum match the
// archive.
//
// The rebuilt file is written beside the target (TARGET.part) and takes the
// target's name only once it was verified: a job that fails or is cancelled
// leaves whatever had that name exactly as it was, and nothing beside it.
// Only a regular file is ever replaced.
//
// Jobs run synchronously on the caller's thread. Progress, stage messages and
// cancellation travel through the callback in the job record; the result is a
// small integer, one of DecodeResult.
//
// The exported names of the Windows library are given next to each entry.
#pragma once
#include <cstddef>
#include <cstdint>

#include "common/byte_stream.h"
#include "common/installer_settings.h"
#include "common/patch_format.h"
#include "common/platform/file_replace.h"
#include "common/plenvok_shared.h"

namespace plenvok {

// Progress callback of a library-mode job; the callee removes the arguments.
// Arguments: message id, 0, value within the stage (0.0 to 100.0), stage
// percent (5, 16, 21, 32, 48, 69 or 100), user data, owner window.
// Returning kDecodeCancel from an in-loop report cancels the job.
using DecodeProgressCallback = int(PLENVOK_STDCALL*)(uint32_t messageId, uint32_t reserved, double stageValue,
                                                      int32_t stagePercent, uint32_t userData,
                                                      WindowHandle owner);

// Results of the decoding entries and of the header query.
enum DecodeResult : int {
  kDecodeOk = kHeaderOk,  // target rebuilt, size and checksum match; or: the header is intact
  // The target checksum or size differs (also after a cancel), a damaged archive
  // would overrun the target size, a seek failed, or a write error; the job
  // has then sent its "finalized with Errors" message.
  kDecodeFailed = 1,
  // From reading the header (any entry): how many of its two check words
  // fail. A job that returns 1 without its "finalized with Errors" message
  // failed here.
  kDecodeOneCheckWordFails = 1,
  kDecodeBothCheckWordsFail = 2,
  kDecodeNeedsNewerDecoder = kHeaderNeedsNewerDecoder,  // 25
  // The patch (library mode) or the source cannot be opened; installer mode:
  // an empty or overlong path in the settings.
  kDecodeCannotOpen = -1,
  kDecodeNotAnArchive = kHeaderNotAnArchive,  // -2; installer mode: the container cannot be opened
  // The target cannot be created beside its name or cannot take it, names
  // one of the job's inputs or something other than a regular file, or the
  // source is empty; installer mode: archive offset 0.
  kDecodeCannotCreateTarget = -3,
  kDecodeSourceSizeDiffers = -4,
  kDecodeSourceChecksumDiffers = -5,
  kDecodeNoCommands = -6,  // the archive holds no commands
  // A compressed patch (see restoreArchive below) that does not restore its
  // archive, or not enough memory to restore it.
  kDecodeCompressedDamaged = -7,
  kDecodeNoMemoryToRestore = -8,
};

// What a result means, for a person; for 1 the header's meaning, the one a
// failed job does not tell through its messages. Never null.
constexpr const char16_t* decodeResultText(int result) {
  switch (result) {
    case kDecodeOk: return u"the job succeeded";
    case kDecodeCannotOpen: return u"the Plenvok\u2122 file or the source file could not be opened";
    case kDecodeNotAnArchive: return u"the file is not a Plenvok\u2122 archive";
    case kDecodeCannotCreateTarget: return u"the target file could not be created, or the source file is empty";
    case kDecodeSourceSizeDiffers: return u"the source file's size does not match the archive";
    case kDecodeSourceChecksumDiffers: return u"the source file is not the one the archive was made from";
    case kDecodeNoCommands: return u"the archive holds no commands";
    case kDecodeCompressedDamaged: return u"the compressed patch is damaged: it does not restore its archive";
    case kDecodeNoMemoryToRestore: return u"there is not enough memory to restore the compressed patch";
    case kDecodeOneCheckWordFails:
    case kDecodeBothCheckWordsFail: return u"the archive header is damaged";
    case kDecodeNeedsNewerDecoder: return u"the archive needs a newer version of Plenvok\u2122";
    default: return u"the job failed";
  }
}

// Message identifiers of the decoder's own table (texts:
// PlenvokDecodeGetStringFromId); they differ from the encoder's.
enum DecodeMessage : uint32_t {
  kDecodeMsgStandardCanceled = 4,  // never sent: the text a caller shows when its user cancels
  kDecodeMsgThalvexCanceled = 20,  // never sent
  kDecodeMsgStandardProcessing = 0xD401,  // also the in-loop progress report
  kDecodeMsgStandardFinalizing = 0xD402,
  kDecodeMsgSourceChecked = 0xD403,  // both engines
  kDecodeMsgStandardCompleted = 0xD405,
  kDecodeMsgStandardFinishedOk = 0xD406,
  kDecodeMsgStandardFinishedErrors = 0xD407,
  kDecodeMsgThalvexProcessing = 0xD501,
  kDecodeMsgThalvexFinalizing = 0xD502,
  kDecodeMsgThalvexCompleted = 0xD505,
  kDecodeMsgThalvexFinishedOk = 0xD506,
  kDecodeMsgThalvexFinishedErrors = 0xD507,
  kDecodeMsgStandardWritingHeader = 0xE200,
  kDecodeMsgThalvexWritingHeader = 0xE210,
  kDecodeMsgStandardStart = 0xE300,
  kDecodeMsgStandardLoading = 0xE301,  // also the source check of both engines
  kDecodeMsgThalvexStart = 0xE400,
  kDecodeMsgThalvexLoading = 0xE401,
};

// Whether a message the library sends reports that the job failed (its text
// starts with "ERROR").
constexpr bool isDecodeErrorMessage(uint32_t messageId) {
  return messageId == kDecodeMsgStandardFinishedErrors || messageId == kDecodeMsgThalvexFinishedErrors;
}

// The callback's answers that cancel a library-mode and an installer-mode job.
inline constexpr int kDecodeCancel = -2;
inline constexpr int kInstallerCancel = -120;
inline constexpr uint16_t kDecodeRecordTag = 256;

// One library-mode job, filled by the caller. 2316 bytes in the 32-bit build;
// the window handle and the two callbacks are 8 bytes wide in the 64-bit build.
#pragma pack(push, 1)
struct DecodeJobParams {
  uint16_t recordTag;  // kDecodeRecordTag
  int16_t priority;    // 0 realtime, 1 high, 2 above normal, 4 below normal, else normal
  int16_t reserved4;
  char16_t sourcePath[kPathUnits];  // NUL-terminated UTF-16
  char16_t targetPath[kPathUnits];
  char16_t patchPath[kPathUnits];
  uint8_t reserved2286[14];
  uint32_t userData;
  WindowHandle ownerWindow;
  InstallerProgressCallback installerCallback;  // 0 in library mode
  DecodeProgressCallback progressCallback;      // may be 0
};
#pragma pack(pop)

namespace decode_layout {
inline constexpr size_t kWide = sizeof(void*) == 8 ? 4 : 0;
static_assert(offsetof(DecodeJobParams, recordTag) == 0);
static_assert(offsetof(DecodeJobParams, priority) == 2);
static_assert(offsetof(DecodeJobParams, reserved4) == 4);
static_assert(offsetof(DecodeJobParams, sourcePath) == 6);
static_assert(offsetof(DecodeJobParams, targetPath) == 766);
static_assert(offsetof(DecodeJobParams, patchPath) == 1526);
static_assert(offsetof(DecodeJobParams, reserved2286) == 2286);
static_assert(offsetof(DecodeJobParams, userData) == 2300);
static_assert(offsetof(DecodeJobParams, ownerWindow) == 2304);
static_assert(offsetof(DecodeJobParams, installerCallback) == 2308 + kWide);
static_assert(offsetof(DecodeJobParams, progressCallback) == 2312 + 2 * kWide);
static_assert(sizeof(DecodeJobParams) == 2316 + 3 * kWide);
}  // namespace decode_layout

// Shows the two "newer version" notices. The default is a message box on
// Windows and standard error elsewhere; tests and the command-line tool
// install their own. nullptr restores the default.
using MessageBoxFunction = void (*)(WindowHandle owner, const char16_t* text, const char16_t* caption);
void setDecodeMessageBox(MessageBoxFunction show);

// How a file on disk relates to an archive's header: the old version the
// archive was made from (it applies), already the new version (also when it
// is both), or neither (compared by size and checksum). The one answer for
// every program that asks (`plenvok info`, the installer).
enum class FileVersion { Source, Target, Neither, Unreadable };
struct FileVersionCheck {
  FileVersion version;
  uint64_t size;
  uint32_t checksum;  // same checksum as the header's
};
FileVersionCheck checkFileVersion(const char16_t* path, const PatchHeader& header);

// What becomes of a file that has the target's name. The exported entries
// replace it when it is a regular file, and refuse a target that is the
// source.
struct TargetRules {
  // Keep: a file that has the name (at the start, or by the end) stays,
  // and the job fails with -3.
  ExistingFile existing = ExistingFile::Replace;
  // The target may be the source itself, which is then updated in place.
  bool mayBeSource = false;
  // A file that is replaced stays under the first free one of these names.
  const NameFor* backupNames = nullptr;
};

// How a job's rebuilt file took the target's name.
struct TargetOutcome {
  bool verified = false;  // the rebuilt file matched the archive: it was given the name
  PlaceResult placement = PlaceResult::Failed;  // and how that went
  // Where the replaced file is kept: the backup asked for, or, should the
  // file not take its name and the original not be where it was, the copy
  // that holds its content.
  NativePath backup;
};

// Compressed patches (plenvok encode --compress; common/transport_format.h):
// an archive coded for transport, restored byte for byte with the help of
// the old file it was made from, which is checked first. PlenvokDecodeMain
// and PlenvokDecodeReadHeader take a compressed patch wherever they take an
// archive (the main entry restores it in memory); PlenvokDecodeRestoreArchive
// restores the archive itself.
enum RestoreResult : int32_t {
  kRestoreOk = 0,
  kRestoreCannotRead = 1,         // the compressed patch cannot be opened or read
  kRestoreNotCompressed = 2,      // the file is not a compressed patch
  kRestoreNeedsNewerDecoder = 3,  // made by a newer version
  kRestoreDamaged = 4,            // it does not restore the archive it describes
  kRestoreCannotReadSource = 5,
  kRestoreWrongSource = 6,        // the old file is not the one the archive was made from
  kRestoreNoMemory = 7,
  kRestoreCannotWrite = 8,        // the archive cannot be written, or it names an input
};

// What a RestoreResult means, for a person; never null.
constexpr const char16_t* restoreResultText(int32_t result) {
  switch (result) {
    case kRestoreOk: return u"The archive was restored and verified.";
    case kRestoreCannotRead: return u"The compressed patch cannot be read.";
    case kRestoreNotCompressed: return u"The file is not a compressed patch.";
    case kRestoreNeedsNewerDecoder: return u"The compressed patch was made by a newer version of Plenvok.";
    case kRestoreDamaged: return u"The compressed patch is damaged: it does not restore its archive.";
    case kRestoreCannotReadSource: return u"The old file cannot be read.";
    case kRestoreWrongSource: return u"The old file is not the one the patch was made from.";
    case kRestoreNoMemory: return u"There is not enough memory to restore the compressed patch.";
    case kRestoreCannotWrite:
      return u"The archive cannot be written (is the folder writable, is the disk full, or does it name one of the "
             u"inputs?).";
    default: return u"Unknown result.";
  }
}

// Checks what can be checked of a compressed patch without its old file:
// the `storedSize` bytes at `in`'s position must be a compressed patch whose
// every stream restores its size and whose commands fit the archive's size.
// kRestoreOk says no more than that.
RestoreResult checkCompressedPatch(ByteStream& in, uint64_t storedSize);

// A library-mode job (as PlenvokDecodeMain) under the given rules.
int decodeFile(const DecodeJobParams& job, const TargetRules& rules, TargetOutcome* outcome = nullptr);

// An installer-mode job (as PlenvokSfxDecodeMain) under the given rules. With
// a `container` handle the archive is read through it (a file the caller
// holds open since it checked it) rather than opened by the record's
// installer path, which still must name the installer.
int decodeInstallerFile(const InstallerSettings& settings, intptr_t container, const TargetRules& rules,
                        TargetOutcome* outcome = nullptr);

}  // namespace plenvok

extern "C" {

// _Plenvok_DLL_Decode_Main_@4: library-mode job.
int PLENVOK_STDCALL PlenvokDecodeMain(plenvok::DecodeJobParams* job);

// _Plenvok_SFX_Decode_Main_@4: installer-mode job; the archive lies at
// settings->archiveOffset inside the file settings->installerPath.
int PLENVOK_STDCALL PlenvokSfxDecodeMain(plenvok::InstallerSettings* settings);

// __@12: reads and checks the header of the archive at `offset` (below 2 GiB)
// in `path` into `header`, which the caller zero-fills. Returns kDecodeOk
// (intact), kDecodeCannotOpen (empty path), kDecodeNotAnArchive (cannot
// open, or not an archive), kDecodeNeedsNewerDecoder, kDecodeOneCheckWordFails
// or kDecodeBothCheckWordsFail. Of a compressed patch it reads the header of
// the archive inside.
int PLENVOK_STDCALL PlenvokDecodeReadHeader(const char16_t* path, uint32_t offset, plenvok::PatchHeader* header);

// _Plenvok_DLL_Decode_Get_String_from_ID_@4: text of a message id, never null.
const char16_t* PLENVOK_STDCALL PlenvokDecodeGetStringFromId(int messageId);

// _Plenvok_DLL_Decode_Get_Versions_@32: version word and build number of the
// components DLL, LIB, ENGINE and TEST App, in that order. Returns 0.
int PLENVOK_STDCALL PlenvokDecodeGetVersions(uint32_t* dllVersion, uint32_t* dllBuild, uint32_t* libVersion,
                                             uint32_t* libBuild, uint32_t* engineVersion, uint32_t* engineBuild,
                                             uint32_t* appVersion, uint32_t* appBuild);

// _Plenvok_DLL_Decode_Is_32bit_or_64bit_Running_@0: 0x32 in a 32-bit build,
// 0x64 in a 64-bit build.
int PLENVOK_STDCALL PlenvokDecodeIs32bitOr64bitRunning(void);

// Writes `archivePath`, the archive that the compressed patch at
// `compressedPath` restores with the old file `sourcePath`: a RestoreResult.
// The archive is written beside its name and takes it only when complete
// and verified (replacing a regular file of that name).
int32_t PlenvokDecodeRestoreArchive(const char16_t* compressedPath, const char16_t* sourcePath,
                                    const char16_t* archivePath);

// The same between open files (handles): the compressed patch is read from
// its start, the archive written into `archiveFile` from its start, for a
// caller that checks a compressed patch before it gives it a name
// (common/platform/file_replace.h).
int32_t PlenvokDecodeRestoreArchiveFromFile(intptr_t compressedFile, const char16_t* sourcePath,
                                            intptr_t archiveFile);

}  // extern "C"
