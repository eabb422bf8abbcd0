// Message texts, component versions and the build width.
#include <cstdint>

#include "common/patch_format.h"
#include "plenvok_encode.h"

using namespace plenvok;

namespace {

struct MessageText {
  uint32_t id;
  const char16_t* text;
};

// Looked up by id in table order, so the first row with an id wins; several ids share one text.
constexpr MessageText kMessages[] = {
    {kEncodeMsgStandardInitialized, u"Plenvok\u2122 Engine initialized Ok!"},
    {kEncodeMsgThalvexInitialized, u"Thalvex\u2122 Engine initialized Ok!"},
    {kEncodeMsgThalvexCanceled, u"Thalvex\u2122 Engine operation is Canceled by User!"},
    {kEncodeMsgStandardCanceled, u"Plenvok\u2122 Engine operation is Canceled by User!"},
    {kEncodeMsgStandardStart, u"Plenvok\u2122 Engine delta processing start!"},
    {kEncodeMsgStandardProgress, u"Plenvok\u2122 Engine delta processing"},
    {kEncodeMsgStandardFinalizing, u"Plenvok\u2122 Engine is finalizing archive!"},
    {kEncodeMsgStandardFinalizedOk, u"Plenvok\u2122 Engine delta processing finalized OK!"},
    {kEncodeMsgStandardClosing, u"Plenvok\u2122 Engine is closing archive!"},
    {kEncodeMsgStandardDone, u"Plenvok\u2122 Engine is done!"},
    {kEncodeMsgStandardErrors, u"ERROR: Plenvok\u2122 Engine delta processing finalized with Errors!"},
    {kEncodeMsgThalvexStart, u"Thalvex\u2122 Engine delta processing start!"},
    {kEncodeMsgThalvexProgress, u"Thalvex\u2122 Engine delta processing"},
    {kEncodeMsgThalvexFinalizing, u"Thalvex\u2122 Engine is finalizing archive!"},
    {kEncodeMsgThalvexFinalizedOk, u"Thalvex\u2122 Engine delta processing finalized OK!"},
    {kEncodeMsgThalvexClosing, u"Thalvex\u2122 Engine is closing archive!"},
    {kEncodeMsgThalvexDone, u"Thalvex\u2122 Engine is done!"},
    {kEncodeMsgThalvexErrors, u"ERROR: Thalvex\u2122 Engine delta processing finalized with Errors!"},
    {kEncodeMsgInvalidSizes, u"ERROR: Detected invalid file sizes to process!"},
    {kEncodeMsgCouldNotOpen, u"ERROR: Could not open files for processing!"},
    {kEncodeMsgSourcePassDone, u"Plenvok\u2122 writing archive header"},
    {kEncodeMsgWritingHeader, u"Plenvok\u2122 writing archive header"},
    {kEncodeMsgStage, u"Plenvok\u2122 writing archive header"},
    {kEncodeMsgStandardUpdatingHeader, u"Plenvok\u2122 updating archive header"},
    {kEncodeMsgThalvexUpdatingHeader, u"Thalvex\u2122 updating archive header"},
    {kEncodeMsgSourceProgress, u"Start loading files!"},
    {kEncodeMsgNotEnoughMemory, u"ERROR: failed loading files. Not Enough Memory!"},
    // Ids that have texts but are never sent by this library.
    {0xE010, u"ERROR: Detected invalid file sizes to process!"},
    {0xE011, u"ERROR: Could not open files for processing!"},
    {0xE110, u"Thalvex\u2122 start CRC check"},
    {0xE220, u"Thalvex\u2122 writing archive header"},
    {0xE312, u"Loading files Ok!"},
    {0xE320, u"Thalvex\u2122 start processing files"},
    {0xE321, u"Start loading files!"},
    {0xE332, u"Loading files Ok!"},
    {0xE333, u"ERROR: failed loading files. Not Enough Memory!"},
};

// `component` counts in steps of 0x100, from 0x100 for the first pair of outputs.
struct ComponentVersion {
  uint16_t component;
  uint32_t version;
  uint32_t build;
};

// Component rows: the library itself, then the three parts it reports on.
constexpr ComponentVersion kVersions[] = {
    {0x100, plenvok::kPackedVersion, 1076},
    {0x200, plenvok::kPackedVersion, 2149},
    {0x300, plenvok::kPackedVersion, 2856},
    {0x400, plenvok::kPackedVersion, plenvok::kBuildNumber},
};

}  // namespace

extern "C" {

// A linear search over kMessages. The texts are string literals, so the pointer stays valid for
// the whole program.
const char16_t* PLENVOK_STDCALL PlenvokEncodeGetStringFromId(uint32_t messageId) {
  for (const MessageText& m : kMessages)
    if (m.id == messageId) return m.text;
  // Any id without a row, including 0, gets this fixed text.
  return u"Unknown Callback Message ID";
}

// Each pointer may be null, and that output is then skipped. The result is always 0.
int32_t PLENVOK_STDCALL PlenvokEncodeGetVersions(uint32_t* version1, uint32_t* build1, uint32_t* version2,
                                                 uint32_t* build2, uint32_t* version3, uint32_t* build3,
                                                 uint32_t* version4, uint32_t* build4) {
  uint32_t* const versions[4] = {version1, version2, version3, version4};
  uint32_t* const builds[4] = {build1, build2, build3, build4};
  for (const ComponentVersion& row : kVersions) {
    // 0x300 / 0x100 - 1 = 2, the third pair. A row's component must stay within 0x100..0x400 for
    // the slot to fall inside the four-entry arrays.
    const int slot = row.component / 0x100 - 1;
    if (versions[slot]) *versions[slot] = row.version;
    if (builds[slot]) *builds[slot] = row.build;
  }
  return 0;
}

// The result reads as the width in hex digits: 0x64 when pointers are 8 bytes, 0x32 otherwise.
uint32_t PLENVOK_STDCALL PlenvokEncodeIs32bitOr64bitRunning(void) { return sizeof(void*) == 8 ? 0x64 : 0x32; }

}  // extern "C"
