// The About page's version lists.
#include <gtest/gtest.h>

#include <windows.h>
#include <commctrl.h>

#include <array>
#include <cstdint>
#include <string>

#include "pages/about_page.h"
#include "main_sheet.h"
#include "product_names.h"
#include "res/resource.h"
#include "test_support.h"
#include "ui/dialog_controls.h"

namespace plenvok::app {

namespace {

using Lines = std::array<std::wstring, 5>;

// Fake GetVersions entry that fills four version and build pairs. The test expects 0x0002376B to
// read as 2.55.107 (0x02, 0x37 = 55, 0x6B = 107).
int32_t WINAPI versionsOk(uint32_t* v1, uint32_t* b1, uint32_t* v2, uint32_t* b2, uint32_t* v3, uint32_t* b3,
                          uint32_t* v4, uint32_t* b4) {
  *v1 = 0x0002376B;
  *b1 = 1076;
  *v2 = 0x0002376B;
  *b2 = 2149;
  *v3 = 0x01020304;  // 2.03.04 in a version word of major 0x102: only the low byte of each part counts
  *b3 = 7;
  *v4 = 0x000A6465;  // 10.100.101: parts above 99 keep all their digits
  *b4 = 123456;
  return 0;
}

// Any nonzero result counts as a failed query.
int32_t WINAPI versionsFail(uint32_t*, uint32_t*, uint32_t*, uint32_t*, uint32_t*, uint32_t*, uint32_t*, uint32_t*) {
  return 3;
}

// Bitness entry for the page tests. As the tests pass 0x32 and expect "32bit", the value's hex
// digits are shown as text.
uint32_t WINAPI bitness32() { return 0x32; }

}  // namespace

TEST(AboutVersions, FormatsTheFourComponentsOfABoundLibrary) {
  const Lines lines = versionLines(L"Encode", versionsOk, 0x32);
  EXPECT_EQ(lines[0], L"Encode DLL Versions Successfuly retrieved!");
  EXPECT_EQ(lines[1], L"DLL Version:  2.55.107 Build: 1076, 32bit");
  EXPECT_EQ(lines[2], L"LIB Version:  2.55.107 Build: 2149, 32bit");
  EXPECT_EQ(lines[3], L"ENGINE Version:  2.03.04 Build: 0007, 32bit");
  EXPECT_EQ(lines[4], L"TEST App Version: 10.100.101 Build: 123456, 32bit");
}

// A bitness of 0 still prints two digits.
TEST(AboutVersions, WithoutABitnessEntryTheWidthReadsZero) {
  const Lines lines = versionLines(L"Decode", versionsOk, 0);
  EXPECT_EQ(lines[0], L"Decode DLL Versions Successfuly retrieved!");
  EXPECT_EQ(lines[1], L"DLL Version:  2.55.107 Build: 1076, 00bit");
}

// A failed query fills only the first line; the other four are empty strings.
TEST(AboutVersions, FailingQueryShowsNotAvailableAndNoNumbers) {
  EXPECT_EQ(versionLines(L"Decode", versionsFail, 0x32), (Lines{L"Decode DLL Version: N/A", L"", L"", L"", L""}));
}

// A null entry gives five empty lines, as Lines{} holds.
TEST(AboutVersions, UnboundLibraryHasNoLines) {
  EXPECT_EQ(versionLines(L"Encode", nullptr, 0x32), Lines{});
}

TEST(AboutPage, FillsBothListsWhenThePageIsCreated) {
  struct Case {
    const char* name;
    GetVersionsFn encoder;
    GetVersionsFn decoder;
    size_t encoderLines;
    std::wstring decoderFirstLine;
    size_t decoderLines;
  };
  // An unbound decoder puts no lines in the list, whereas a failed query leaves all five in it,
  // four of them empty.
  const Case cases[] = {
      {"decoder query fails after the encoder's succeeds", versionsOk, versionsFail, 5, L"Decode DLL Version: N/A", 5},
      {"decoder not loaded", versionsOk, nullptr, 5, L"", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MessageBoxScript boxes;
    LibraryEntries libraries;
    libraries.encodeGetVersions = c.encoder;
    libraries.encodeIs32or64BitRunning = bitness32;
    libraries.decodeGetVersions = c.decoder;
    MainSheet sheet(kSheetCaption, nullptr);
    AboutPage about(libraries);
    sheet.addPage(about);
    std::vector<std::wstring> encoderList, decoderList;
    TimerScript script({
        [&] { return about.hwnd() != nullptr; },
        [&] {
          // The lists are read while the sheet runs, and the posted Cancel command is what lets
          // doModal return.
          encoderList = ui::listBoxLines(about.item(IDC_ENCODER_VERSIONS));
          decoderList = ui::listBoxLines(about.item(IDC_DECODER_VERSIONS));
          PostMessageW(sheet.hwnd(), WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
          return true;
        },
    });
    sheet.doModal();
    // ASSERT rather than EXPECT, so a short list stops the case before the indexing below reads
    // out of range.
    ASSERT_EQ(encoderList.size(), c.encoderLines);
    EXPECT_EQ(encoderList[1], L"DLL Version:  2.55.107 Build: 1076, 32bit");
    ASSERT_EQ(decoderList.size(), c.decoderLines);
    if (c.decoderLines) {
      EXPECT_EQ(decoderList[0], c.decoderFirstLine);
      for (size_t i = 1; i < 5; ++i) EXPECT_EQ(decoderList[i], L"");
    }
  }
}

TEST(AboutPage, LinksShowTheirAddressesAndKnowTheirTargets) {
  MessageBoxScript boxes;
  const LibraryEntries libraries;
  MainSheet sheet(kSheetCaption, nullptr);
  AboutPage about(libraries);
  sheet.addPage(about);
  LRESULT linkFound = 0;
  std::wstring linkText;
  TimerScript script({
      [&] { return about.hwnd() != nullptr; },
      [&] {
        // LM_GETITEM for item 0 returns nonzero only when the control holds a link.
        LITEM item{};
        item.mask = LIF_ITEMINDEX | LIF_URL;
        linkFound = SendMessageW(about.item(IDC_LINK_WEB), LM_GETITEM, 0, reinterpret_cast<LPARAM>(&item));
        linkText = ui::windowText(about.item(IDC_LINK_SALES_MAIL));
        PostMessageW(sheet.hwnd(), WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
        return true;
      },
  });
  sheet.doModal();
  EXPECT_TRUE(linkFound);
  // The sales link's text wraps its shown address in an anchor.
  EXPECT_EQ(linkText, L"<a>sales@example.com</a>");
  EXPECT_EQ(about.linkTarget(IDC_LINK_WEB), L"https://www.example.com/plenvok/");
  EXPECT_EQ(about.linkTarget(IDC_LINK_SUPPORT), L"https://support.example.com/plenvok/");
  EXPECT_EQ(about.linkTarget(IDC_LINK_INFO_MAIL), L"mailto:info@example.com");
  EXPECT_EQ(about.linkTarget(IDC_LINK_SALES_MAIL), L"mailto:sales@example.com");
  // An id with no link gives an empty target.
  EXPECT_EQ(about.linkTarget(4711), L"");
}

}  // namespace plenvok::app
