// _Plenvok_DLL_Encode_Make_SFX_@8: the installer program comes from this
// library's own resources, one of its own width.
#include <windows.h>

#include <vector>

#include "plenvok_encode.h"
#include "sfx_builder.h"

using namespace plenvok;

namespace {

// The library looks itself up by this name, so the stub comes from this module's own resources.
constexpr wchar_t kLibraryFileName[] = L"PlenvokEncode_v2_55_x86.dll";
constexpr wchar_t kStubType[] = L"BINARY_SFX";
// The pointer size picks the stub whose width matches this library's build.
constexpr const wchar_t* kStubName = sizeof(void*) == 8 ? L"IDR_BINARY_SFX_WIN_64" : L"IDR_BINARY_SFX_WIN_32";

}  // namespace

extern "C" int32_t PLENVOK_STDCALL PlenvokEncodeMakeSfx(InstallerSettings* settings, uint32_t mode) {
  // A null settings pointer is reported as kSfxStubNotFound.
  if (!settings) return kSfxStubNotFound;
  HMODULE self = GetModuleHandleW(kLibraryFileName);
  if (!self) return kSfxStubNotFound;
  HRSRC resource = FindResourceW(self, kStubName, kStubType);
  if (!resource) return kSfxStubNotFound;
  HGLOBAL loaded = LoadResource(self, resource);
  if (!loaded) return kSfxStubNotLoaded;
  const void* bytes = LockResource(loaded);
  if (!bytes) return kSfxStubNotLocked;
  const DWORD size = SizeofResource(self, resource);

  // The installer must never be written over this library itself.
  std::vector<wchar_t> selfPath(32768);
  // n, the count of characters copied, bounds the path built below; the buffer holds 32768 units
  // so that long paths fit.
  const DWORD n = GetModuleFileNameW(self, selfPath.data(), static_cast<DWORD>(selfPath.size()));
  const std::filesystem::path protectedFiles[] = {std::filesystem::path(std::wstring(selfPath.data(), n))};

  // The stub's bytes point straight into the locked resource, its width being this build's.
  const InstallerStub stub{{static_cast<const uint8_t*>(bytes), size}, kNativeStubWidth};
  return buildInstaller(*settings, mode, stub, protectedFiles);
}
