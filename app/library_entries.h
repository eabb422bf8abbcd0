// The entries of the encoder and decoder libraries as the program calls them.
// The program links against neither library: it loads both by file name at
// start-up and looks the entries up by their exported names. Their types come
// from the libraries' public headers, so a change there shows up here when
// the program is compiled.
#pragma once
#include <windows.h>

#include <cstdint>
#include <string>
#include <type_traits>

#include "decoder/plenvok_decode.h"
#include "encoder/plenvok_encode.h"

namespace plenvok::app {

using EncodeMainFn = decltype(&PlenvokEncodeMain);
using EncodeMakeSfxFn = decltype(&PlenvokEncodeMakeSfx);
using EncodeGetVersionsFn = decltype(&PlenvokEncodeGetVersions);
using EncodeGetStringFromIdFn = decltype(&PlenvokEncodeGetStringFromId);
using EncodeIs32or64BitRunningFn = decltype(&PlenvokEncodeIs32bitOr64bitRunning);
using DecodeMainFn = decltype(&PlenvokDecodeMain);
using QueryPatchHeaderFn = decltype(&PlenvokDecodeReadHeader);
using DecodeGetVersionsFn = decltype(&PlenvokDecodeGetVersions);
using DecodeGetStringFromIdFn = decltype(&PlenvokDecodeGetStringFromId);
using DecodeIs32or64BitRunningFn = decltype(&PlenvokDecodeIs32bitOr64bitRunning);

// Both libraries report their versions through the same eight out-words.
using GetVersionsFn = EncodeGetVersionsFn;
static_assert(std::is_same_v<EncodeGetVersionsFn, DecodeGetVersionsFn>);

inline constexpr wchar_t kEncoderFileName[] = L"PlenvokEncode_v2_55_x86.dll";
inline constexpr wchar_t kDecoderFileName[] = L"PlenvokDecode_v2_55_x86.dll";

// The bound entries, filled once at start-up and handed to the pages. Every
// entry that could not be resolved stays null; users test before calling.
struct LibraryEntries {
  HMODULE encoderModule = nullptr;
  HMODULE decoderModule = nullptr;
  EncodeMainFn encodeMain = nullptr;
  EncodeMakeSfxFn encodeMakeSfx = nullptr;
  EncodeGetVersionsFn encodeGetVersions = nullptr;
  EncodeGetStringFromIdFn encodeGetStringFromId = nullptr;
  EncodeIs32or64BitRunningFn encodeIs32or64BitRunning = nullptr;
  DecodeMainFn decodeMain = nullptr;
  QueryPatchHeaderFn queryPatchHeader = nullptr;
  DecodeGetVersionsFn decodeGetVersions = nullptr;
  DecodeGetStringFromIdFn decodeGetStringFromId = nullptr;
  DecodeIs32or64BitRunningFn decodeIs32or64BitRunning = nullptr;

  // Message texts of each library; empty when its text entry is not bound.
  std::wstring encodeText(uint32_t messageId) const {
    return encodeGetStringFromId ? wide(encodeGetStringFromId(messageId)) : std::wstring();
  }
  std::wstring decodeText(int messageId) const {
    return decodeGetStringFromId ? wide(decodeGetStringFromId(messageId)) : std::wstring();
  }
  // Build widths as the libraries report them (0x32 or 0x64); 0 when not bound.
  int encoderBitness() const { return encodeIs32or64BitRunning ? static_cast<int>(encodeIs32or64BitRunning()) : 0; }
  int decoderBitness() const { return decodeIs32or64BitRunning ? decodeIs32or64BitRunning() : 0; }

 private:
  // The libraries' UTF-16 texts are Windows wide strings.
  static std::wstring wide(const char16_t* text) {
    return text ? std::wstring(reinterpret_cast<const wchar_t*>(text)) : std::wstring();
  }
};

}  // namespace plenvok::app
