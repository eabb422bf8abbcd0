// Message texts, component versions and the build width.
#include <cstdint>

#include "plenvok_encode.h"

namespace {

struct MessageText {
  uint32_t id;
  const char16_t* text;
};

constexpr MessageText kMessages[] = {
    {0x0000, u"Plenvok\u2122 Engine initialized Ok!"},
    {0x0001, u"Thalvex\u2122 Engine initialized Ok!"},
    {0x0003, u"Thalvex\u2122 Engine operation is Canceled by User!"},
    {0x0004, u"Plenvok\u2122 Engine operation is Canceled by User!"},
    {0xD400, u"Plenvok\u2122 Engine delta processing start!"},
    {0xD401, u"Plenvok\u2122 Engine delta processing"},
    {0xD402, u"Plenvok\u2122 Engine is finalizing archive!"},
    {0xD403, u"Plenvok\u2122 Engine delta processing finalized OK!"},
    {0xD404, u"Plenvok\u2122 Engine is closing archive!"},
    {0xD405, u"Plenvok\u2122 Engine is done!"},
    {0xD406, u"ERROR: Plenvok\u2122 Engine delta processing finalized with Errors!"},
    {0xD500, u"Thalvex\u2122 Engine delta processing start!"},
    {0xD501, u"Thalvex\u2122 Engine delta processing"},
    {0xD502, u"Thalvex\u2122 Engine is finalizing archive!"},
    {0xD503, u"Thalvex\u2122 Engine delta processing finalized OK!"},
    {0xD504, u"Thalvex\u2122 Engine is closing archive!"},
    {0xD505, u"Thalvex\u2122 Engine is done!"},
    {0xD506, u"ERROR: Thalvex\u2122 Engine delta processing finalized with Errors!"},
    {0xE000, u"ERROR: Detected invalid file sizes to process!"},
    {0xE010, u"ERROR: Detected invalid file sizes to process!"},
    {0xE001, u"ERROR: Could not open files for processing!"},
    {0xE011, u"ERROR: Could not open files for processing!"},
    {0xE100, u"Plenvok\u2122 writing archive header"},
    {0xE200, u"Plenvok\u2122 writing archive header"},
    {0xE300, u"Plenvok\u2122 writing archive header"},
    {0xE110, u"Thalvex\u2122 start CRC check"},
    {0xE210, u"Plenvok\u2122 updating archive header"},
    {0xE220, u"Thalvex\u2122 writing archive header"},
    {0xE221, u"Thalvex\u2122 updating archive header"},
    {0xE301, u"Start loading files!"},
    {0xE321, u"Start loading files!"},
    {0xE312, u"Loading files Ok!"},
    {0xE332, u"Loading files Ok!"},
    {0xE313, u"ERROR: failed loading files. Not Enough Memory!"},
    {0xE333, u"ERROR: failed loading files. Not Enough Memory!"},
    {0xE320, u"Thalvex\u2122 start processing files"},
};

struct ComponentVersion {
  uint16_t component;
  uint32_t version;
  uint32_t build;
};

constexpr ComponentVersion kVersions[] = {
    {0x100, 0x0002376B, 1076},
    {0x200, 0x0002376B, 2149},
    {0x300, 0x0002376B, 2856},
    {0x400, 0x0002376B, 2190},
};

}  // namespace

extern "C" {

const char16_t* PLENVOK_STDCALL PlenvokEncodeGetStringFromId(uint32_t messageId) {
  for (const MessageText& m : kMessages)
    if (m.id == messageId) return m.text;
  return u"Unknown Callback Message ID";
}

int32_t PLENVOK_STDCALL PlenvokEncodeGetVersions(uint32_t* version1, uint32_t* build1, uint32_t* version2,
                                                 uint32_t* build2, uint32_t* version3, uint32_t* build3,
                                                 uint32_t* version4, uint32_t* build4) {
  uint32_t* const versions[4] = {version1, version2, version3, version4};
  uint32_t* const builds[4] = {build1, build2, build3, build4};
  for (const ComponentVersion& row : kVersions) {
    const int slot = row.component / 0x100 - 1;
    if (versions[slot]) *versions[slot] = row.version;
    if (builds[slot]) *builds[slot] = row.build;
  }
  return 0;
}

uint32_t PLENVOK_STDCALL PlenvokEncodeIs32bitOr64bitRunning(void) { return sizeof(void*) == 8 ? 0x64 : 0x32; }

}  // extern "C"
