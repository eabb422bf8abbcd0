// The installer-building entry for callers that bring their own installer
// program; the library's own (Windows) carries one in its resources, see
// dll/sfx_stub_resource.cpp.
#include "plenvok_encode.h"
#include "sfx_builder.h"

using namespace plenvok;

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
                                                          intptr_t payloadFile, uint64_t archiveSize) {
  if (!settings || !stub || payloadFile == -1) return kSfxStubNotFound;
  const std::span<const uint8_t> bytes(stub, stubSize);
  const auto width = stubWidthOf(bytes);
  if (!width) return kSfxStubNotFound;
  const InstallerPayload payload{kPayloadLzma, payloadFile, archiveSize, settings->patchChecksum};
  return buildInstaller(*settings, mode, InstallerStub{bytes, *width}, {}, &payload);
}
