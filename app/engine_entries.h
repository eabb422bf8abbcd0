// The entries of the encoder and decoder libraries as the program calls them.
// The program links against neither library: it loads both by file name at
// start-up and looks these entries up by their exported names.
#pragma once
#include <windows.h>

#include <cstdint>

struct EncodeJobParams;
struct DecodeJobParams;
struct InstallerSettings;
struct PatchHeader;

namespace engine {

using EncodeMainFn = int32_t(WINAPI*)(EncodeJobParams* job);
using EncodeMakeSfxFn = int32_t(WINAPI*)(InstallerSettings* settings, uint32_t recordMode);
using GetVersionsFn = int32_t(WINAPI*)(uint32_t* version100, uint32_t* build100, uint32_t* version200,
                                       uint32_t* build200, uint32_t* version300, uint32_t* build300,
                                       uint32_t* version400, uint32_t* build400);
using GetStringFromIdFn = const wchar_t*(WINAPI*)(int32_t messageId);
using Is32or64BitRunningFn = int32_t(WINAPI*)();
using DecodeMainFn = int32_t(WINAPI*)(DecodeJobParams* job);
using QueryPatchHeaderFn = int32_t(WINAPI*)(const wchar_t* path, uint32_t offset, PatchHeader* header);

inline constexpr wchar_t kEncoderFileName[] = L"PlenvokEncode_v2_55_x86.dll";
inline constexpr wchar_t kDecoderFileName[] = L"PlenvokDecode_v2_55_x86.dll";

// Exported names, in the order the program binds them.
inline constexpr const char* kEncoderExports[] = {
    "_Plenvok_DLL_Encode_Main_@4",
    "_Plenvok_DLL_Encode_Make_SFX_@8",
    "_Plenvok_DLL_Encode_Get_Versions_@32",
    "_Plenvok_DLL_Encode_Get_String_from_ID_@4",
    "_Plenvok_DLL_Encode_Is_32bit_or_64bit_Running_@0",
};
inline constexpr const char* kDecoderExports[] = {
    "__@12",
    "_Plenvok_DLL_Decode_Main_@4",
    "_Plenvok_DLL_Decode_Get_Versions_@32",
    "_Plenvok_DLL_Decode_Get_String_from_ID_@4",
    "_Plenvok_DLL_Decode_Is_32bit_or_64bit_Running_@0",
};

}  // namespace engine
