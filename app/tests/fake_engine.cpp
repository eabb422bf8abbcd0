// A stand-in for the encoder and decoder libraries: the same entries under
// the same exported names (given by the .def files), with fixed answers.
// Built twice, once with every export and once without the third one.
#include <windows.h>

#include <cstdint>

extern "C" {

int32_t WINAPI FakeMain(void*) { return 0; }
int32_t WINAPI FakeMakeSfx(void*, uint32_t) { return 0; }
int32_t WINAPI FakeQueryHeader(const wchar_t*, uint32_t, void*) { return 0; }
const wchar_t* WINAPI FakeGetString(int32_t) { return L"Unknown Callback Message ID"; }
int32_t WINAPI FakeBitness() { return sizeof(void*) == 8 ? 0x64 : 0x32; }

int32_t WINAPI FakeGetVersions(uint32_t* v1, uint32_t* b1, uint32_t* v2, uint32_t* b2,
                                 uint32_t* v3, uint32_t* b3, uint32_t* v4, uint32_t* b4) {
  *v1 = *v2 = *v3 = *v4 = 0x0002376B;
  *b1 = 1076;
  *b2 = 2149;
  *b3 = 2856;
  *b4 = 2190;
  return 0;
}

}  // extern "C"
