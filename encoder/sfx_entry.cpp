// The installer-building entries: the stub program comes from this library's
// own resources (Windows) or from the caller.
#include <vector>

#include "plenvok_encode.h"
#include "common/text.h"
#include "sfx_builder.h"

#ifdef _WIN32
#include <windows.h>
#endif

using namespace plenvok;

#ifdef _WIN32
namespace {

constexpr wchar_t kLibraryFileName[] = L"PlenvokEncode_v2_55_x86.dll";
constexpr wchar_t kStubType[] = L"BINARY_SFX";
// Each build carries the installer program of its own width.
constexpr const wchar_t* kStubName = sizeof(void*) == 8 ? L"IDR_BINARY_SFX_WIN_64" : L"IDR_BINARY_SFX_WIN_32";

}  // namespace

extern "C" int32_t PLENVOK_STDCALL PlenvokEncodeMakeSfx(InstallerSettings* settings, uint32_t mode) {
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
  const DWORD n = GetModuleFileNameW(self, selfPath.data(), static_cast<DWORD>(selfPath.size()));
  const std::filesystem::path protectedFiles[] = {std::filesystem::path(std::wstring(selfPath.data(), n))};

  const InstallerStub stub{{static_cast<const uint8_t*>(bytes), size}, kNativeStubWidth};
  return buildInstaller(*settings, mode, stub, protectedFiles);
}
#else
extern "C" int32_t PlenvokEncodeMakeSfx(InstallerSettings* settings, uint32_t) {
  (void)settings;
  return kSfxStubNotFound;  // only the Windows library carries installer programs
}
#endif

extern "C" int32_t PlenvokEncodeMakeSfxWithStub(InstallerSettings* settings, uint32_t mode, const uint8_t* stub,
                                                size_t stubSize) {
  if (!settings || !stub) return kSfxStubNotFound;
  const std::span<const uint8_t> bytes(stub, stubSize);
  const auto width = stubWidthOf(bytes);
  if (!width) return kSfxStubNotFound;
  return buildInstaller(*settings, mode, InstallerStub{bytes, *width});
}

extern "C" int32_t PlenvokEncodeMakeCompressedSfxWithStub(InstallerSettings* settings, uint32_t mode,
                                                          const uint8_t* stub, size_t stubSize,
                                                          const char16_t* payloadFile, uint64_t archiveSize) {
  if (!settings || !stub || !payloadFile) return kSfxStubNotFound;
  const std::span<const uint8_t> bytes(stub, stubSize);
  const auto width = stubWidthOf(bytes);
  if (!width) return kSfxStubNotFound;
  const InstallerPayload payload{kPayloadLzma, toPath(payloadFile), archiveSize, settings->patchChecksum};
  return buildInstaller(*settings, mode, InstallerStub{bytes, *width}, {}, &payload);
}
