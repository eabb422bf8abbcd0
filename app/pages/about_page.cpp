/*
 * Builds the About page. The constructor registers the contact links and partner picture buttons.
 * On dialog init, the page asks each bound library for its component versions and lists them,
 * enlarges the heading font and adds tool tips to the partner buttons. versionLines needs no
 * window and can be called on its own. The page keeps a reference to the shared library entries,
 * so those must outlive it.
 */
#include "pages/about_page.h"

#include <cstdint>
#include <cwchar>

#include "res/resource.h"
#include "site_addresses.h"
#include "ui/dialog_controls.h"

namespace plenvok::app {

namespace {

// Bits 23–16, 15–8 and 7–0 of the version word are printed as the three version parts. For
// example, 0x00023705 gives " 2.55.05". With %02X, a bitness of 0x32 prints as "32".
std::wstring componentLine(const wchar_t* format, uint32_t version, uint32_t build, int bitness) {
  wchar_t line[128];
  swprintf(line, 128, format, static_cast<int>((version >> 16) & 0xFF), static_cast<int>((version >> 8) & 0xFF),
           static_cast<int>(version & 0xFF), static_cast<int>(build), static_cast<unsigned>(bitness));
  return line;
}

}  // namespace

std::array<std::wstring, 5> versionLines(const wchar_t* libraryName, GetVersionsFn getVersions, int bits) {
  std::array<std::wstring, 5> lines;
  if (!getVersions) return lines;
  uint32_t version[4] = {}, build[4] = {};
  // The out-words come in version/build pairs for DLL, LIB, ENGINE and TEST App, in that order.
  const int32_t result = getVersions(&version[0], &build[0], &version[1], &build[1], &version[2], &build[2],
                                     &version[3], &build[3]);
  // A nonzero result fills only the heading line, with "N/A"; the other four stay empty.
  if (result != 0) {
    lines[0] = std::wstring(libraryName) + L" DLL Version: N/A";
    return lines;
  }
  lines[0] = std::wstring(libraryName) + L" DLL Versions Successfuly retrieved!";
  lines[1] = componentLine(L"DLL Version: %2d.%02d.%02d Build: %04d, %02Xbit", version[0], build[0], bits);
  lines[2] = componentLine(L"LIB Version: %2d.%02d.%02d Build: %04d, %02Xbit", version[1], build[1], bits);
  lines[3] = componentLine(L"ENGINE Version: %2d.%02d.%02d Build: %04d, %02Xbit", version[2], build[2], bits);
  lines[4] = componentLine(L"TEST App Version: %2d.%02d.%02d Build: %04d, %02Xbit", version[3], build[3], bits);
  return lines;
}

AboutPage::AboutPage(const LibraryEntries& libraries) : ui::PropertyPage(IDD_ABOUT), libraries_(libraries) {
  addLink(IDC_LINK_WEB, site::kProductWebSite, site::kProductWebSiteText);
  addLink(IDC_LINK_SUPPORT, site::kSupportSite, site::kSupportSiteText);
  addLink(IDC_LINK_INFO_MAIL, site::kInfoMail, site::kInfoMailText);
  addLink(IDC_LINK_SALES_MAIL, site::kSalesMail, site::kSalesMailText);
  addPictureButton(IDC_PARTNER_1, IDB_PARTNER_1, site::kPartnerArdentVale);
  addPictureButton(IDC_PARTNER_2, IDB_PARTNER_2, site::kPartnerCorvasse);
  addPictureButton(IDC_PARTNER_3, IDB_PARTNER_3, site::kPartnerLumenQuarry);
}

AboutPage::~AboutPage() {
  if (headingFont_) DeleteObject(headingFont_);
}

void AboutPage::fillVersionList(int listId, const std::array<std::wstring, 5>& lines) {
  HWND list = item(listId);
  // An empty first line means the library had no version entry, and the list is left untouched.
  if (!list || lines[0].empty()) return;
  for (size_t i = 0; i < lines.size(); ++i)
    SendMessageW(list, LB_INSERTSTRING, i, reinterpret_cast<LPARAM>(lines[i].c_str()));
}

BOOL AboutPage::onInitDialog() {
  fillVersionList(IDC_ENCODER_VERSIONS,
                  versionLines(L"Encode", libraries_.encodeGetVersions, libraries_.encoderBitness()));
  fillVersionList(IDC_DECODER_VERSIONS,
                  versionLines(L"Decode", libraries_.decodeGetVersions, libraries_.decoderBitness()));


  // The product name in a larger, bold form of the dialog font.
  LOGFONTW font{};
  if (GetObjectW(reinterpret_cast<HFONT>(SendMessageW(hwnd(), WM_GETFONT, 0, 0)), sizeof font, &font)) {
    font.lfWeight = FW_BOLD;
    // The height grows by a quarter; for example, -12 becomes -15.
    font.lfHeight = font.lfHeight * 5 / 4;
    // The font is created only once, even if the dialog initialises again, and the destructor
    // deletes it.
    if (!headingFont_) headingFont_ = CreateFontIndirectW(&font);
    SendMessageW(item(IDC_PRODUCT_HEADING), WM_SETFONT, reinterpret_cast<WPARAM>(headingFont_), TRUE);
  }

  toolTip_.setParams(ui::iconToolTipParams());
  toolTip_.setDescription(L"The page opens in your web browser.");
  toolTip_.create(hwnd());
  toolTip_.setFixedWidth(300, 350);
  for (int id : {IDC_PARTNER_1, IDC_PARTNER_2, IDC_PARTNER_3}) toolTip_.addTool(hwnd(), id);
  toolTip_.activate(true);
  return TRUE;
}

bool AboutPage::preTranslateMessage(MSG& message) {
  // Mouse messages are passed to the tool tip so it can show; returning false lets each message go
  // on as usual.
  toolTip_.relayEvent(message);
  return false;
}

}  // namespace plenvok::app
