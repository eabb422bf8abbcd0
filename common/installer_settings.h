// InstallerSettings: the settings record of a self-extracting patch installer.
//
// The installer builder writes it (possibly scrambled) behind the stub; the
// stub fills in the run-time fields and hands it to the decoder's installer
// entry. Packed and little-endian; 5216 bytes in the 32-bit build. In the
// 64-bit build the two pointers and the window handle are 8 bytes wide, which
// moves every later field by 12 bytes.
#pragma once
#include <cstddef>
#include <cstdint>

#include "patch_format.h"
#include "plenvok_shared.h"

namespace plenvok {

// Progress callback of an installer job; the caller removes the arguments.
// Arguments: message id, 0, a slot holding 0.0, the stage value (0 to 100),
// the record's user data, the record's owner window.
using InstallerProgressCallback = int(PLENVOK_CDECL*)(uint32_t messageId, uint32_t reserved, double zero,
                                                       double stageValue, uintptr_t userData,
                                                       WindowHandle owner);

inline constexpr uint32_t kInstallerRecordTag = 240;
inline constexpr uint32_t kInstallerMagic1 = 0x58424E51;  // "QNBX"
inline constexpr uint32_t kInstallerMagic2 = 0x504F4E51;  // "QNOP"
// Size of the record as stored in installer files by the 32-bit builder.
inline constexpr uint32_t kInstallerSettingsSize32 = 5216;

// The window at start (windowAtStart): a normal window, or none at all (a
// silent installer).
inline constexpr uint32_t kStartWithWindow = 96;
inline constexpr uint32_t kStartSilent = 97;
// The window at exit (windowAtExit): it closes by itself after an update,
// or it waits until the user presses OK.
inline constexpr uint32_t kExitWhenDone = 64;
inline constexpr uint32_t kExitOnOk = 49;

// Record modes (recordMode, and the block header's): 160 stores the record
// as it is, 161 scrambled, 162 and 163 reserve its room (zeros); any other
// mode stores no record at all. The desktop program builds with 161.
inline constexpr uint32_t kRecordModePlain = 160;
inline constexpr uint32_t kRecordModeScrambled = 161;
constexpr bool recordModeReservesRecord(uint32_t mode) { return mode >= 160 && mode <= 163; }

// The build time (buildMonthYear, month << 16 | year) of a record that no
// build has filled in: September 2019.
inline constexpr uint32_t kInitialBuildMonthYear = 9u << 16 | 2019u;
static_assert(kInitialBuildMonthYear == 591843);

#pragma pack(push, 1)
struct InstallerSettings {
  uint32_t recordTag;
  uint32_t magic1;
  uint32_t magic2;
  uint32_t stubChecksum;
  uint32_t packedVersion;
  uint32_t stubSize;
  uint32_t recordSize;
  uint32_t windowAtStart;  // kStartWithWindow or kStartSilent
  uint32_t windowAtExit;   // kExitWhenDone or kExitOnOk
  uint8_t backUpTarget;
  uint8_t reserved37[3];
  uint32_t recordMode;  // kRecordModePlain, kRecordModeScrambled, ...
  uint32_t recordChecksum;
  uint32_t reserved48;
  uint32_t patchChecksum;
  uint32_t reserved56;
  // What follows the record (installer_file.h): 0 the archive itself, as
  // the record's initial value says; else the kind of compressed payload,
  // its stored length and the length of the archive it restores.
  uint32_t payloadKind;
  uint32_t payloadStoredSize;
  uint32_t payloadArchiveSize;
  uint64_t archiveOffset;  // where the archive starts inside the installer file
  int16_t priority;
  uint8_t reserved82[2];
  uint32_t buildMinuteSecond;
  uint32_t buildDayHour;
  uint32_t buildMonthYear;
  uintptr_t userData;
  WindowHandle ownerWindow;
  InstallerProgressCallback progressCallback;
  uint32_t gradientStartColour;
  uint32_t gradientEndColour;
  uint32_t solidColour;
  uint32_t backgroundStyle;  // 0 to 4
  uint32_t backgroundFill;   // 0 solid, 1 vertical gradient, 2 horizontal gradient
  char16_t installerPath[kPathUnits];  // at run time: the installer's own path
  char16_t patchPath[kPathUnits];
  char16_t targetPath[kPathUnits];
  char16_t sourcePath[kPathUnits];
  char16_t productName[kInstallerTextUnits];
  char16_t productLink[kInstallerTextUnits];
  char16_t companyName[kInstallerTextUnits];
  char16_t copyright[kInstallerTextUnits];
};
#pragma pack(pop)

// Offsets of the fields that follow the pointers grow by `kWide` in the
// 64-bit build.
namespace installer_layout {
inline constexpr size_t kWide = sizeof(void*) == 8 ? 12 : 0;
static_assert(sizeof(void*) == 4 || sizeof(void*) == 8);
static_assert(offsetof(InstallerSettings, recordTag) == 0);
static_assert(offsetof(InstallerSettings, magic1) == 4);
static_assert(offsetof(InstallerSettings, magic2) == 8);
static_assert(offsetof(InstallerSettings, stubChecksum) == 12);
static_assert(offsetof(InstallerSettings, packedVersion) == 16);
static_assert(offsetof(InstallerSettings, stubSize) == 20);
static_assert(offsetof(InstallerSettings, recordSize) == 24);
static_assert(offsetof(InstallerSettings, windowAtStart) == 28);
static_assert(offsetof(InstallerSettings, windowAtExit) == 32);
static_assert(offsetof(InstallerSettings, backUpTarget) == 36);
static_assert(offsetof(InstallerSettings, recordMode) == 40);
static_assert(offsetof(InstallerSettings, recordChecksum) == 44);
static_assert(offsetof(InstallerSettings, reserved48) == 48);
static_assert(offsetof(InstallerSettings, patchChecksum) == 52);
static_assert(offsetof(InstallerSettings, reserved56) == 56);
static_assert(offsetof(InstallerSettings, payloadKind) == 60);
static_assert(offsetof(InstallerSettings, payloadStoredSize) == 64);
static_assert(offsetof(InstallerSettings, payloadArchiveSize) == 68);
static_assert(offsetof(InstallerSettings, archiveOffset) == 72);
static_assert(offsetof(InstallerSettings, priority) == 80);
static_assert(offsetof(InstallerSettings, buildMinuteSecond) == 84);
static_assert(offsetof(InstallerSettings, buildDayHour) == 88);
static_assert(offsetof(InstallerSettings, buildMonthYear) == 92);
static_assert(offsetof(InstallerSettings, userData) == 96);
static_assert(offsetof(InstallerSettings, ownerWindow) == (kWide ? 104 : 100));
static_assert(offsetof(InstallerSettings, progressCallback) == (kWide ? 112 : 104));
static_assert(offsetof(InstallerSettings, gradientStartColour) == 108 + kWide);
static_assert(offsetof(InstallerSettings, gradientEndColour) == 112 + kWide);
static_assert(offsetof(InstallerSettings, solidColour) == 116 + kWide);
static_assert(offsetof(InstallerSettings, backgroundStyle) == 120 + kWide);
static_assert(offsetof(InstallerSettings, backgroundFill) == 124 + kWide);
static_assert(offsetof(InstallerSettings, installerPath) == 128 + kWide);
static_assert(offsetof(InstallerSettings, patchPath) == 888 + kWide);
static_assert(offsetof(InstallerSettings, targetPath) == 1648 + kWide);
static_assert(offsetof(InstallerSettings, sourcePath) == 2408 + kWide);
static_assert(offsetof(InstallerSettings, productName) == 3168 + kWide);
static_assert(offsetof(InstallerSettings, productLink) == 3680 + kWide);
static_assert(offsetof(InstallerSettings, companyName) == 4192 + kWide);
static_assert(offsetof(InstallerSettings, copyright) == 4704 + kWide);
static_assert(sizeof(InstallerSettings) == kInstallerSettingsSize32 + kWide);
}  // namespace installer_layout

// A record as the builders start from it, before they fill in a build: a
// normal window that closes by itself, a backup of the file it updates,
// normal priority, record mode 160, and the checksums not computed yet (all
// ones).
inline InstallerSettings initialInstallerSettings() {
  constexpr uint32_t kNotComputed = 0xFFFFFFFF;
  InstallerSettings s{};
  s.recordTag = kInstallerRecordTag;
  s.magic1 = kInstallerMagic1;
  s.magic2 = kInstallerMagic2;
  s.stubChecksum = kNotComputed;
  s.packedVersion = kPackedVersion;
  s.windowAtStart = kStartWithWindow;
  s.windowAtExit = kExitWhenDone;
  s.backUpTarget = 1;
  s.recordMode = kRecordModePlain;
  s.recordChecksum = kNotComputed;
  s.reserved48 = kNotComputed;
  s.patchChecksum = kNotComputed;
  s.reserved56 = kNotComputed;
  s.priority = kNormalPriority;
  s.buildMonthYear = kInitialBuildMonthYear;
  return s;
}

}  // namespace plenvok
