// What the encoder's and the decoder's public headers share: the product's
// version, the calling conventions of the entries and callbacks, the sizes of
// the records' text fields and the window handle type, all in namespace
// plenvok. The resource compiler reads the version from here too, so the
// C++ part stays out of its sight (RC_INVOKED).
#pragma once

// The product version 2.55.107 and its build number 2190 ("2.55.107.2190").
#define PLENVOK_VERSION_MAJOR 2
#define PLENVOK_VERSION_MINOR 55
#define PLENVOK_VERSION_BUILD 107
#define PLENVOK_BUILD_NUMBER 2190

#define PLENVOK_TEXT_OF_(x) #x
#define PLENVOK_TEXT_OF(x) PLENVOK_TEXT_OF_(x)
// "2.55", as in the sheet's caption.
#define PLENVOK_VERSION_SHORT_TEXT PLENVOK_TEXT_OF(PLENVOK_VERSION_MAJOR) "." PLENVOK_TEXT_OF(PLENVOK_VERSION_MINOR)
// "2.55.107".
#define PLENVOK_VERSION_TEXT PLENVOK_VERSION_SHORT_TEXT "." PLENVOK_TEXT_OF(PLENVOK_VERSION_BUILD)
// "2.55.107.2190", as in the product title and the version resources.
#define PLENVOK_PRODUCT_VERSION_TEXT PLENVOK_VERSION_TEXT "." PLENVOK_TEXT_OF(PLENVOK_BUILD_NUMBER)

#ifndef RC_INVOKED
#include <cstddef>
#include <cstdint>

// The entries and the library-mode callbacks use the standard calling
// convention; the installer's progress callback is the one function pointer
// whose caller removes the arguments. Both matter only to 32-bit Windows.
#if defined(_WIN32) && !defined(_WIN64)
#define PLENVOK_STDCALL __stdcall
#define PLENVOK_CDECL __cdecl
#else
#define PLENVOK_STDCALL
#define PLENVOK_CDECL
#endif

namespace plenvok {

inline constexpr uint32_t kVersionMajor = PLENVOK_VERSION_MAJOR;
inline constexpr uint32_t kVersionMinor = PLENVOK_VERSION_MINOR;
inline constexpr uint32_t kVersionBuild = PLENVOK_VERSION_BUILD;
inline constexpr uint32_t kBuildNumber = PLENVOK_BUILD_NUMBER;
// The version as archive headers, installer records and the libraries'
// version tables carry it: major << 16 | minor << 8 | build.
inline constexpr uint32_t kPackedVersion = kVersionMajor << 16 | kVersionMinor << 8 | kVersionBuild;
static_assert(kPackedVersion == 0x0002376B);

// UTF-16 units of the records' text fields, terminating zero included.
inline constexpr size_t kPathUnits = 380;
inline constexpr size_t kVersionTextUnits = 32;
inline constexpr size_t kInstallerTextUnits = 256;

// The records' priority code for the process: 0 realtime, 1 high, 2 above
// normal, 4 below normal, any other value normal; callers write 3 for normal.
inline constexpr int16_t kNormalPriority = 3;

// A window handle (HWND on Windows) as it travels through the records.
using WindowHandle = void*;

}  // namespace plenvok
#endif  // RC_INVOKED
