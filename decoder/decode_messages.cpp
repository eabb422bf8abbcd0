/*
 * Turns callback message ids into fixed texts by scanning one table; the ids cover both engines'
 * stage messages and a shared set of status and error texts, several of them with one text under
 * two ids.
 */
#include "decode_messages.h"

namespace plenvok {
namespace {

// Pairs one id with its text; the text points at a string literal, so it lives for the whole
// program.
struct MessageText {
  int id;
  const char16_t* text;
};

// The lookup needs no order here, and entries come in pairs that carry the same text under two
// ids, such as 0xE000 and 0xE010, or 0xE300 and 0xE400.
constexpr MessageText kMessages[] = {
    {0, u"Plenvok\u2122 Engine initialized Ok!"},
    {4, u"Plenvok\u2122 Engine operation is Canceled by User!"},
    {16, u"Thalvex\u2122 Engine initialized Ok!"},
    {20, u"Thalvex\u2122 Engine operation is Canceled by User!"},
    {0xD400, u"Plenvok\u2122 Engine delta processing start!"},
    {0xD401, u"Plenvok\u2122 Engine binary diff file (delta) processing"},
    {0xD402, u"Plenvok\u2122 Engine finalizing archive!"},
    {0xD403, u"Plenvok\u2122 Engine CRC calculation..."},
    {0xD404, u"Plenvok\u2122 Engine securely closing archive!"},
    {0xD405, u"Plenvok\u2122 Engine job completed!"},
    {0xD406, u"Plenvok\u2122 Engine delta processing finalized OK!"},
    {0xD407, u"ERROR: Plenvok\u2122 Engine delta processing finalized with Errors!"},
    {0xD500, u"Thalvex\u2122 Engine delta processing start!"},
    {0xD501, u"Thalvex\u2122 Engine binary diff file (delta) processing"},
    {0xD502, u"Thalvex\u2122 Engine finalizing archive!"},
    {0xD503, u"Thalvex\u2122 Engine CRC calculation..."},
    {0xD504, u"Thalvex\u2122 Engine securely closing archive!"},
    {0xD505, u"Thalvex\u2122 Engine job completed!"},
    {0xD506, u"Thalvex\u2122 Engine delta processing finalized OK!"},
    {0xD507, u"ERROR: Thalvex\u2122 Engine delta processing finalized with Errors!"},
    {0xE000, u"ERROR: Detected invalid file sizes to process!"},
    {0xE010, u"ERROR: Detected invalid file sizes to process!"},
    {0xE001, u"ERROR: Could not open files for processing!"},
    {0xE011, u"ERROR: Could not open files for processing!"},
    {0xE100, u"Start CRC check"},
    {0xE120, u"Start CRC check"},
    {0xE200, u"Writing archive header"},
    {0xE210, u"Writing archive header"},
    {0xE300, u"Start processing files"},
    {0xE400, u"Start processing files"},
    {0xE301, u"Start loading files!"},
    {0xE401, u"Start loading files!"},
    {0xE302, u"Loading files Ok!"},
    {0xE402, u"Loading files Ok!"},
    {0xE303, u"ERROR: failed loading files. Not Enough Memory!"},
    {0xE403, u"ERROR: failed loading files. Not Enough Memory!"},
};

}  // namespace

const char16_t* decodeMessageText(int messageId) {
  // Scans in table order and returns the first entry whose id matches; for example, 0xD403 yields
  // the standard engine's CRC text.
  for (const MessageText& m : kMessages)
    if (m.id == messageId) return m.text;
  // Never null: callers get a displayable string even for an id that is not in the table.
  return u"Unknown Callback Message ID";
}

}  // namespace plenvok
