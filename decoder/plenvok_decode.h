// Plenvok decoder: rebuilds a target file from a source file and a patch
// archive, and accepts the result only when its checksum matches the archive.
//
// Jobs run synchronously on the caller's thread. Progress, stage messages and
// cancellation travel through the callback in the job record; the result is a
// small integer:
//     0  target rebuilt, checksum matches
//     1  target checksum differs (also after a cancel), a damaged archive that
//        would overrun the target size, a failed seek, or a write error;
//        or, from the header check, one failing check word
//     2  header damaged (both check words fail)
//    25  the archive needs a newer decoder
//    -1  patch (library mode) or source cannot be opened; installer mode:
//        empty or overlong path in the settings
//    -2  not a patch archive; installer mode: container cannot be opened
//    -3  target cannot be created, names one of the job's inputs, or the
//        source is empty; installer mode: archive offset 0
//    -4  source size differs from the archive's
//    -5  source checksum differs from the archive's
//    -6  the archive holds no commands
//    -7  a compressed patch that does not restore its archive (damaged)
//    -8  not enough memory to restore a compressed patch
//
// The exported names of the Windows library are given next to each entry.
#pragma once
#include <cstddef>
#include <cstdint>

#include "common/installer_settings.h"
#include "common/patch_format.h"

#if defined(_WIN32) && !defined(_WIN64)
#define PLENVOK_STDCALL __stdcall
#else
#define PLENVOK_STDCALL
#endif

namespace plenvok {

// Progress callback of a library-mode job; the callee removes the arguments.
// Arguments: message id, 0, value within the stage (0.0 to 100.0), stage
// percent (5, 16, 21, 32, 48, 69 or 100), user data, owner window.
// Returning kDecodeCancel from an in-loop report cancels the job.
using DecodeProgressCallback = int(PLENVOK_STDCALL*)(uint32_t messageId, uint32_t reserved, double stageValue,
                                                      int32_t stagePercent, uint32_t userData,
                                                      WindowHandle owner);

inline constexpr int kDecodeCancel = -2;
// Results of a job on a compressed patch that only such a patch can give.
inline constexpr int kDecodeCompressedDamaged = -7;
inline constexpr int kDecodeNoMemoryToRestore = -8;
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
// archive was made from (it applies), already the new version, or neither
// (compared by size and checksum).
enum class FileVersion { Source, Target, Neither, Unreadable };
struct FileVersionCheck {
  FileVersion version;
  uint64_t size;
  uint32_t checksum;  // same checksum as the header's
};
FileVersionCheck checkFileVersion(const char16_t* path, const PatchHeader& header);

}  // namespace plenvok

extern "C" {

// _Plenvok_DLL_Decode_Main_@4: library-mode job.
int PLENVOK_STDCALL PlenvokDecodeMain(plenvok::DecodeJobParams* job);

// _Plenvok_SFX_Decode_Main_@4: installer-mode job; the archive lies at
// settings->archiveOffset inside the file settings->installerPath.
int PLENVOK_STDCALL PlenvokSfxDecodeMain(plenvok::InstallerSettings* settings);

// __@12: reads and checks the header of the archive at `offset` (below 2 GiB)
// in `path` into `header`, which the caller zero-fills. Returns 0 intact,
// -1 empty path, -2 cannot open / not an archive, 25 needs a newer decoder,
// 1 or 2 failing check words.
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

// Compressed patches (plenvok encode --compress; common/transport_format.h):
// an archive coded for transport, restored byte for byte with the help of
// the old file it was made from, which is checked first. PlenvokDecodeMain
// and PlenvokDecodeReadHeader take a compressed patch wherever they take an
// archive (the main entry restores it in memory); these entries restore the
// archive itself.
enum PlenvokRestoreResult : int32_t {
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

// Writes `archivePath`, the archive that the compressed patch at
// `compressedPath` restores with the old file `sourcePath`. The archive is
// written beside its name and takes it only when complete and verified
// (replacing a file of that name).
int32_t PlenvokDecodeRestoreArchive(const char16_t* compressedPath, const char16_t* sourcePath,
                                    const char16_t* archivePath);

// A sentence about a PlenvokRestoreResult, never null.
const char16_t* PlenvokDecodeRestoreResultText(int32_t result);

}  // extern "C"
