// The installer-building entry for callers that bring their own installer
// program; the library's own (Windows) carries one in its resources, see
// dll/sfx_stub_resource.cpp.
#include "common/platform/binary_file.h"
#include "common/transport_format.h"
#include "plenvok_encode.h"
#include "sfx_builder.h"

using namespace plenvok;

// Refuses with kSfxStubNotFound a null settings or stub pointer, or a stub whose width stubWidthOf
// cannot tell; otherwise it builds with no protected files and no payload, so buildInstaller still
// checks whether patchPath names a transport patch.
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
  // -1 is the value InstallerPayload itself uses for no file.
  if (!settings || !stub || payloadFile == -1) return kSfxStubNotFound;
  const std::span<const uint8_t> bytes(stub, stubSize);
  const auto width = stubWidthOf(bytes);
  if (!width) return kSfxStubNotFound;
  // By default the payload is LZMA, and the caller's patchChecksum is taken as the restored
  // archive's checksum.
  InstallerPayload payload{kPayloadLzma, payloadFile, archiveSize, settings->patchChecksum};
  BinaryFile stored;
  TransportHead head;
  // A transport head brings its own archive size and checksum, replacing the caller's. Reading it
  // moves the handle's position, but buildInstaller seeks back to 0 before copying.
  if (stored.attach(payloadFile) && readTransportHead(stored, head) == TransportHeadResult::Ok)
    payload = {kPayloadTransport, payloadFile, head.archiveSize, head.archiveChecksum};
  return buildInstaller(*settings, mode, InstallerStub{bytes, *width}, {}, &payload);
}
