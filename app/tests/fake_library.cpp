// A stand-in for the encoder and decoder libraries: every entry of their
// public headers, under the same names and with fixed answers, exported as
// the real libraries export them (the .def files the build writes from
// theirs). Built twice, once with every export and once without the
// Get_Versions entries.
#include "common/patch_format.h"
#include "decoder/plenvok_decode.h"
#include "encoder/plenvok_encode.h"

namespace {

constexpr char16_t kUnknownMessage[] = u"Unknown Callback Message ID";
constexpr uint32_t kBitness = sizeof(void*) == 8 ? 0x64 : 0x32;

int32_t fixedVersions(uint32_t* v1, uint32_t* b1, uint32_t* v2, uint32_t* b2, uint32_t* v3, uint32_t* b3,
                      uint32_t* v4, uint32_t* b4) {
  *v1 = *v2 = *v3 = *v4 = plenvok::kPackedVersion;
  *b1 = 1076;
  *b2 = 2149;
  *b3 = 2856;
  *b4 = plenvok::kBuildNumber;
  return 0;
}

}  // namespace

extern "C" {

int32_t PLENVOK_STDCALL PlenvokEncodeMain(const plenvok::EncodeJobParams*) { return 0; }
int32_t PLENVOK_STDCALL PlenvokEncodeMakeSfx(plenvok::InstallerSettings*, uint32_t) { return 0; }
const char16_t* PLENVOK_STDCALL PlenvokEncodeGetStringFromId(uint32_t) { return kUnknownMessage; }
uint32_t PLENVOK_STDCALL PlenvokEncodeIs32bitOr64bitRunning(void) { return kBitness; }
int32_t PLENVOK_STDCALL PlenvokEncodeGetVersions(uint32_t* v1, uint32_t* b1, uint32_t* v2, uint32_t* b2,
                                                 uint32_t* v3, uint32_t* b3, uint32_t* v4, uint32_t* b4) {
  return fixedVersions(v1, b1, v2, b2, v3, b3, v4, b4);
}

int PLENVOK_STDCALL PlenvokDecodeMain(plenvok::DecodeJobParams*) { return 0; }
int PLENVOK_STDCALL PlenvokSfxDecodeMain(plenvok::InstallerSettings*) { return 0; }
int PLENVOK_STDCALL PlenvokDecodeReadHeader(const char16_t*, uint32_t, plenvok::PatchHeader*) { return 0; }
const char16_t* PLENVOK_STDCALL PlenvokDecodeGetStringFromId(int) { return kUnknownMessage; }
int PLENVOK_STDCALL PlenvokDecodeIs32bitOr64bitRunning(void) { return int(kBitness); }
int PLENVOK_STDCALL PlenvokDecodeGetVersions(uint32_t* v1, uint32_t* b1, uint32_t* v2, uint32_t* b2, uint32_t* v3,
                                             uint32_t* b3, uint32_t* v4, uint32_t* b4) {
  return fixedVersions(v1, b1, v2, b2, v3, b3, v4, b4);
}

}  // extern "C"
