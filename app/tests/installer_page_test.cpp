// The Installer page with the real libraries: the installer path made from
// the patch path, what the page reads from an archive's header, the rules
// between its window-style controls, the preview, its settings, and whole
// builds whose installers are then run.
#include <gtest/gtest.h>

#include <windows.h>
#include <commctrl.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "main_sheet.h"
#include "common/checksum.h"
#include "common/installer_file.h"
#include "pages/acknowledgements_page.h"
#include "pages/installer_page.h"
#include "application.h"
#include "res/resource.h"
#include "test_support.h"
#include "testing/encode_job.h"
#include "ui/dialog_controls.h"
#include "ui/profile.h"

namespace plenvok::app {

namespace fs = std::filesystem;

namespace {

// Reads the whole file as bytes; a file that cannot be opened yields an empty vector.
std::vector<uint8_t> readAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// Truncates any existing file, so the result holds exactly `bytes`.
void writeAll(const fs::path& path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// The array is zeroed first, so text shorter than N ends up null-terminated.
template <size_t N>
void setText(char16_t (&field)[N], const std::wstring& text) {
  std::memset(field, 0, sizeof field);
  std::copy(text.begin(), text.end(), field);
}

// Files of one test: an old and a new version and the archive the real
// encoder makes of them.
class PatchFiles {
 public:
  // The folder name uses the process ID and tick count so that runs do not share files. Seed 7
  // makes the 300000-byte old file the same on every run. The new file keeps bytes 0 to 119999,
  // inserts 20000 random bytes, then resumes the old file at 150000, giving 290000 bytes. A
  // missing encoder entry gives encodeResult -100, which fails the tests' ASSERT_EQ(..., 0).
  explicit PatchFiles(const LibraryEntries& libraries) {
    wchar_t temp[MAX_PATH];
    GetTempPathW(MAX_PATH, temp);
    dir = fs::path(temp) / (L"installer_page_" + std::to_wstring(GetCurrentProcessId()) + L"_" +
                            std::to_wstring(GetTickCount64()));
    fs::create_directories(dir);
    std::mt19937 random(7);
    std::vector<uint8_t> old(300000);
    for (auto& b : old) b = static_cast<uint8_t>(random());
    std::vector<uint8_t> changed(old.begin(), old.begin() + 120000);
    for (int i = 0; i < 20000; ++i) changed.push_back(static_cast<uint8_t>(random()));
    changed.insert(changed.end(), old.begin() + 150000, old.end());
    oldFile = dir / L"app.bin";
    newFile = dir / L"app_new.bin";
    archive = dir / L"update.qpatch";
    writeAll(oldFile, old);
    writeAll(newFile, changed);

    plenvok::EncodeJobParams job = plenvok::test::encodeJobFor(oldFile, newFile, archive);
    // The header test expects the page to show "2.0.7" as the target version read back from this
    // archive.
    setText(job.sourceVersion, L"1.0");
    setText(job.targetVersion, L"2.0.7");
    encodeResult = libraries.encodeMain ? libraries.encodeMain(&job) : -100;
  }
  // remove_all takes an error code, so a file still held open cannot make the destructor throw.
  ~PatchFiles() {
    std::error_code ignored;
    fs::remove_all(dir, ignored);
  }

  fs::path dir, oldFile, newFile, archive;
  int encodeResult = 0;
};

class InstallerPageTest : public ::testing::Test {
 protected:
  // Both profile sections are fresh for every test, so the history combos and installer settings
  // start from their defaults. The assertion stops a test early when the two entries the page
  // builds with could not be bound.
  void SetUp() override {
    useFreshProfile(L"Combos");
    useFreshProfile(L"SFXPatchData");
    app.bindEncoder();
    app.bindDecoder();
    ASSERT_TRUE(app.shared.libraries.encodeMakeSfx && app.shared.libraries.queryPatchHeader) << "the libraries are not beside the tests";
  }

  // Runs the page in a sheet (with a second page to leave it for) through
  // `steps`, then closes the sheet.
  void run(InstallerPage& page, std::vector<TimerScript::Step> steps) {
    MainSheet sheet(kSheetCaption, nullptr);
    AcknowledgementsPage other;
    sheet.addPage(page);
    sheet.addPage(other);
    sheetWindow = nullptr;
    // The added first step waits until the page window exists and records the sheet handle, so the
    // caller's steps can use both.
    steps.insert(steps.begin(), [&] {
      sheetWindow = sheet.hwnd();
      return page.hwnd() != nullptr;
    });
    // The added last step posts Cancel to end the modal sheet; without it doModal would never
    // return. script.finished() then confirms every step ran.
    steps.push_back([&] {
      PostMessageW(sheet.hwnd(), WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
      return true;
    });
    TimerScript script(std::move(steps));
    sheet.doModal();
    EXPECT_TRUE(script.finished());
  }

  // Sends WM_COMMAND as the control itself would, with the control's handle as lParam.
  static void command(InstallerPage& page, int id, UINT code) {
    SendMessageW(page.hwnd(), WM_COMMAND, MAKEWPARAM(id, code), reinterpret_cast<LPARAM>(page.item(id)));
  }
  // CB_SETCURSEL raises no notification, so the CBN_SELENDOK the page reacts to is sent by hand.
  static void choose(InstallerPage& page, int id, int index) {
    SendMessageW(page.item(id), CB_SETCURSEL, static_cast<WPARAM>(index), 0);
    command(page, id, CBN_SELENDOK);
  }
  static void click(InstallerPage& page, int id) {
    SendMessageW(page.item(id), BM_CLICK, 0, 0);
  }
  // SetWindowTextW does not raise CBN_EDITCHANGE, which comes only from typing, so the
  // notification is sent explicitly to make the page re-derive the installer path and reread the
  // header.
  static void setPatchPath(InstallerPage& page, const std::wstring& path) {
    SetWindowTextW(page.item(IDC_SFX_PATCH), path.c_str());
    command(page, IDC_SFX_PATCH, CBN_EDITCHANGE);
  }
  static std::wstring text(InstallerPage& page, int id) { return ui::itemText(page.hwnd(), id); }
  // Builds from `patch`, answering Yes should the installer exist already.
  void createFrom(InstallerPage& page, const fs::path& patch) {
    setPatchPath(page, patch.wstring());
    boxes.queue(IDYES);  // "Target SFX file already exist! Overwrite?"
    click(page, IDC_SFX_CREATE);
  }
  static bool enabled(InstallerPage& page, int id) { return IsWindowEnabled(page.item(id)); }

  // Answers message boxes from its queue and records each box's text, caption and type for the
  // tests to check.
  MessageBoxScript boxes;
  Application app;
  HWND sheetWindow = nullptr;
};

// The installer path is the patch path with ".exe" appended, a path ending in a backslash stays a
// folder, and an empty path stays empty.
TEST(InstallerPath, IsThePatchPathWithExeOrOnlyItsFolder) {
  const struct {
    const wchar_t* patch;
    const wchar_t* installer;
  } cases[] = {
      {L"D:\\out\\app.qpatch", L"D:\\out\\app.qpatch.exe"},
      {L"D:\\out\\", L"D:\\out\\"},
      {L"app", L"app.exe"},
      {L"D:app.qpatch", L"D:app.qpatch.exe"},
      {L"", L""},
  };
  for (const auto& c : cases) EXPECT_EQ(installerPathFor(c.patch), c.installer) << c.patch;
}

// The installer path typed first is replaced once the patch path changes. The archive being
// present enables Create, while a missing file disables it and puts the same "does not exist" text
// in the hints and the source-name fields.
TEST_F(InstallerPageTest, TheInstallerPathFollowsThePatchPathAndReplacesWhatWasTyped) {
  InstallerPage page(app.shared.libraries);
  PatchFiles files(app.shared.libraries);
  ASSERT_EQ(files.encodeResult, 0);
  std::wstring derived, hints, missingHints, missingSource;
  bool createOn = false, createOffWhenMissing = true;
  run(page, {[&] {
    SetWindowTextW(page.item(IDC_SFX_INSTALLER), L"X:\\typed\\by hand.exe");
    command(page, IDC_SFX_INSTALLER, CBN_EDITCHANGE);
    setPatchPath(page, files.archive.wstring());
    derived = text(page, IDC_SFX_INSTALLER);
    hints = text(page, 1556);
    createOn = enabled(page, IDC_SFX_CREATE);
    setPatchPath(page, (files.dir / L"missing.qpatch").wstring());
    missingHints = text(page, 1556);
    missingSource = text(page, IDC_SFX_SOURCE_NAME);
    createOffWhenMissing = !enabled(page, IDC_SFX_CREATE);
    return true;
  }});
  EXPECT_EQ(derived, files.archive.wstring() + L".exe");
  EXPECT_EQ(hints, L"You may press the 'Create Patch' button to create the Plenvok\u2122 Patch Installer!");
  EXPECT_TRUE(createOn);
  EXPECT_EQ(missingHints, L"Plenvok\u2122 file does not exist! Please add or correct the filename to continue.\n");
  EXPECT_EQ(missingSource, L"Plenvok\u2122 file does not exist!\n");
  EXPECT_TRUE(createOffWhenMissing);
}

TEST_F(InstallerPageTest, ShowsWhatTheArchiveHeaderSays) {
  PatchFiles files(app.shared.libraries);
  ASSERT_EQ(files.encodeResult, 0);
  std::vector<uint8_t> bytes = readAll(files.archive);
  const fs::path newer = files.dir / L"newer.qpatch", damaged = files.dir / L"damaged.qpatch";
  std::vector<uint8_t> newerBytes = bytes;
  // Byte 8 gets a minor version this page's library cannot read, so the page asks for a newer
  // version instead of showing the source name.
  newerBytes[8] = 65;  // minor version 65: made by a later encoder
  writeAll(newer, newerBytes);
  std::vector<uint8_t> damagedBytes = bytes;
  // Flipping bit 0x40 of byte 20 fails the header's check, so neither field can be read.
  damagedBytes[20] ^= 0x40;  // a header word the check words cover
  writeAll(damaged, damagedBytes);

  const struct {
    fs::path archive;
    std::wstring sourceName, targetVersion;
  } cases[] = {
      {files.archive, L"app.bin", L"2.0.7"},
      {newer, L"New Version needed to perform the update. Please update!", L"Unable to decrypt target version information."},
      {damaged, L"Unable to decrypt source file name.", L"Unable to decrypt target version information."},
  };
  InstallerPage page(app.shared.libraries);
  std::vector<std::pair<std::wstring, std::wstring>> shown;
  run(page, {[&] {
    for (const auto& c : cases) {
      setPatchPath(page, c.archive.wstring());
      shown.emplace_back(text(page, IDC_SFX_SOURCE_NAME), text(page, IDC_SFX_TARGET_VERSION));
    }
    return true;
  }});
  ASSERT_EQ(shown.size(), std::size(cases));
  for (size_t i = 0; i < shown.size(); ++i) {
    SCOPED_TRACE(cases[i].archive.filename().string());
    EXPECT_EQ(shown[i].first, cases[i].sourceName);
    EXPECT_EQ(shown[i].second, cases[i].targetVersion);
  }
}

// At start only the background combo, second in styleControls, is enabled. Silent start disables
// all six. Normal Window enables all six again. Background 3 relabels the style combo, and colour
// style 2 shows both gradient pickers and hides the solid one.
TEST_F(InstallerPageTest, StartModeAndBackgroundStyleSwitchTheStyleControls) {
  InstallerPage page(app.shared.libraries);
  const int styleControls[] = {IDC_SFX_COLOR_STYLE, IDC_SFX_BACKGROUND, IDC_SFX_START_COLOR,
                               IDC_SFX_END_COLOR,   IDC_SFX_SOLID_COLOR, IDC_SFX_PRODUCTION};
  std::vector<bool> atStart, silent, normalAgain;
  std::wstring label, description;
  bool gradientPickers = false, solidHidden = false;
  run(page, {[&] {
    for (int id : styleControls) atStart.push_back(enabled(page, id));
    choose(page, IDC_SFX_AT_START, 1);  // "No Window (silent SFX)"
    for (int id : styleControls) silent.push_back(enabled(page, id));
    choose(page, IDC_SFX_AT_START, 0);  // "Normal Window", whatever the background style
    for (int id : styleControls) normalAgain.push_back(enabled(page, id));

    choose(page, IDC_SFX_BACKGROUND, 3);
    label = text(page, IDC_SFX_COLOR_STYLE_LABEL);
    description = text(page, 1556);
    choose(page, IDC_SFX_COLOR_STYLE, 2);
    gradientPickers = IsWindowVisible(page.item(IDC_SFX_START_COLOR)) && IsWindowVisible(page.item(IDC_SFX_END_COLOR));
    solidHidden = !IsWindowVisible(page.item(IDC_SFX_SOLID_COLOR));
    return true;
  }});
  EXPECT_EQ(atStart, std::vector<bool>({false, true, false, false, false, false}));
  EXPECT_EQ(silent, std::vector<bool>(6, false));
  EXPECT_EQ(normalAgain, std::vector<bool>(6, true));
  EXPECT_EQ(label, L"Color Style:");
  EXPECT_EQ(description, L"Gradient Wnd will have a normal Window frame around.");
  EXPECT_TRUE(gradientPickers);
  EXPECT_TRUE(solidHidden);
}

// One preview window is kept and re-framed while the style changes. Close only hides it, and the
// colour-changed message shows it again with its previous style. Background 0 destroys it. A new
// background creates it again, and leaving the page destroys it.
TEST_F(InstallerPageTest, ThePreviewFollowsTheStyleHidesAndComesBackWithTheSameFrame) {
  InstallerPage page(app.shared.libraries);
  HWND first = nullptr, afterReframe = nullptr, afterHide = nullptr;
  DWORD bordered = 0, captioned = 0, again = 0;
  bool hidden = false, shownAgain = false, goneWithNone = false, goneWhenLeft = false;
  std::u16string productShown, copyrightShown;
  uint32_t startShown = 0;
  RECT previewAt{}, sheetAt{};
  run(page, {[&] {
               click(page, IDC_SFX_COPYRIGHT_ON);  // unchecked: the preview shows no copyright
               choose(page, IDC_SFX_BACKGROUND, 3);
               first = page.preview() ? page.preview()->hwnd() : nullptr;
               GetWindowRect(first, &previewAt);
               GetWindowRect(sheetWindow, &sheetAt);
               bordered = static_cast<DWORD>(GetWindowLongPtrW(first, GWL_STYLE));
               choose(page, IDC_SFX_COLOR_STYLE, 1);
               choose(page, IDC_SFX_BACKGROUND, 1);
               afterReframe = page.preview()->hwnd();
               captioned = static_cast<DWORD>(GetWindowLongPtrW(afterReframe, GWL_STYLE));
               productShown = page.preview()->look.productName;
               copyrightShown = page.preview()->look.copyright;
               startShown = page.preview()->look.startColour;
               SendMessageW(afterReframe, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);  // its Close button
               hidden = !IsWindowVisible(afterReframe);
               SendMessageW(page.hwnd(), ui::ColorButton::kColorChangedMessage, 0, 0);
               afterHide = page.preview()->hwnd();
               shownAgain = IsWindowVisible(afterHide);
               again = static_cast<DWORD>(GetWindowLongPtrW(afterHide, GWL_STYLE));
               choose(page, IDC_SFX_BACKGROUND, 0);
               goneWithNone = page.preview() == nullptr && !IsWindow(afterHide);
               click(page, IDC_SFX_PREVIEW);  // nothing to preview without a background window
               choose(page, IDC_SFX_BACKGROUND, 4);
               // The script moves on only once this returns true, so the next step runs after a
               // preview exists again.
               return page.preview() != nullptr;
             },
             [&] {
               // Switching the sheet to the second page is what leaves this page.
               PropSheet_SetCurSel(sheetWindow, nullptr, 1);  // leaving the page closes it
               goneWhenLeft = page.preview() == nullptr;
               return true;
             }});
  ASSERT_NE(first, nullptr);
  // Beside the sheet on its monitor, not at the screen's corner over the page.
  RECT work{};
  SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
  // placeBeside computes, from the preview's own rectangle, the sheet's and the work area, where
  // the preview should be; the preview must already sit there.
  const RECT expected = placeBeside(previewAt, sheetAt, work);
  EXPECT_TRUE(EqualRect(&previewAt, &expected)) << previewAt.left << "," << previewAt.top;
  EXPECT_FALSE(previewAt.left == work.left && previewAt.top == work.top);
  EXPECT_EQ(bordered, 0x14400000u);
  EXPECT_EQ(afterReframe, first);  // re-framed, not re-created
  EXPECT_EQ(captioned & ~WS_MAXIMIZE, 0x14CB0000u);
  EXPECT_EQ(productShown, u"Your Product Name, v1.0");
  EXPECT_EQ(copyrightShown, u"");
  // Background 1 with colour style 1 starts from the dark blue default gradient start colour.
  EXPECT_EQ(startShown, RGB(3, 3, 135));
  EXPECT_TRUE(hidden);
  EXPECT_EQ(afterHide, first);
  EXPECT_TRUE(shownAgain);
  EXPECT_EQ(again, captioned);
  EXPECT_TRUE(goneWithNone);
  EXPECT_TRUE(goneWhenLeft);
}

// The first page turns off the web link and backup and sets three texts, then leaving it writes
// the profile. The inner block destroys that page before the profile is read back and a second
// page reloads the values.
TEST_F(InstallerPageTest, SettingsAreWrittenWhenThePageIsLeftAndReadBack) {
  {
    InstallerPage page(app.shared.libraries);
    bool editStillEnabled = false;
    run(page, {[&] {
      click(page, IDC_SFX_WEB_LINK_ON);
      click(page, IDC_SFX_BACKUP);
      editStillEnabled = enabled(page, IDC_SFX_WEB_LINK);
      SetWindowTextW(page.item(IDC_SFX_PRODUCT_NAME), L"Fenwisp Studio 4");
      SetWindowTextW(page.item(IDC_SFX_COMPANY), L"Kestrawn");
      SetWindowTextW(page.item(IDC_SFX_COPYRIGHT), L"(c) 2026 Kestrawn");
      PropSheet_SetCurSel(sheetWindow, nullptr, 1);
      return true;
    }});
    EXPECT_FALSE(editStillEnabled);
  }
  const ui::Profile& profile = ui::programProfile();
  // Each option is stored as an i-prefixed flag beside its s-prefixed text, and the product name
  // is still checked, so its flag reads 1.
  EXPECT_EQ(profile.getInt(L"SFXPatchData", L"iProductWebLink", -1), 0);
  EXPECT_EQ(profile.getInt(L"SFXPatchData", L"iBackup", -1), 0);
  EXPECT_EQ(profile.getInt(L"SFXPatchData", L"iProductName", -1), 1);
  EXPECT_EQ(profile.getString(L"SFXPatchData", L"sProductName"), L"Fenwisp Studio 4");
  EXPECT_EQ(profile.getString(L"SFXPatchData", L"sCompanyName"), L"Kestrawn");
  EXPECT_EQ(profile.getString(L"SFXPatchData", L"sCopyright"), L"(c) 2026 Kestrawn");

  InstallerPage page(app.shared.libraries);
  bool webLinkOn = true, backupOn = true, nameOn = false, webLinkEditEnabled = true, nameEditEnabled = false;
  std::wstring name, company, copyright;
  run(page, {[&] {
    webLinkOn = SendMessageW(page.item(IDC_SFX_WEB_LINK_ON), BM_GETCHECK, 0, 0) == BST_CHECKED;
    backupOn = SendMessageW(page.item(IDC_SFX_BACKUP), BM_GETCHECK, 0, 0) == BST_CHECKED;
    nameOn = SendMessageW(page.item(IDC_SFX_PRODUCT_NAME_ON), BM_GETCHECK, 0, 0) == BST_CHECKED;
    webLinkEditEnabled = enabled(page, IDC_SFX_WEB_LINK);
    nameEditEnabled = enabled(page, IDC_SFX_PRODUCT_NAME);
    name = text(page, IDC_SFX_PRODUCT_NAME);
    company = text(page, IDC_SFX_COMPANY);
    copyright = text(page, IDC_SFX_COPYRIGHT);
    return true;
  }});
  EXPECT_FALSE(webLinkOn);
  EXPECT_FALSE(backupOn);
  EXPECT_TRUE(nameOn);
  EXPECT_FALSE(webLinkEditEnabled) << "a field left out comes back with its edit off";
  EXPECT_TRUE(nameEditEnabled);
  EXPECT_EQ(name, L"Fenwisp Studio 4");
  EXPECT_EQ(company, L"Kestrawn");
  EXPECT_EQ(copyright, L"(c) 2026 Kestrawn");
}

// Each case copies the bound entries and clears one of them, and whether Create is enabled follows
// only encodeMakeSfx. A missing installer-builder entry also puts a fatal error line in the hints.
TEST_F(InstallerPageTest, CreateInstallerNeedsTheInstallerBuilderEntry) {
  PatchFiles files(app.shared.libraries);
  ASSERT_EQ(files.encodeResult, 0);
  const struct {
    const char* name;
    bool encodeMain, makeSfx, createOn;
  } cases[] = {
      {"both entries", true, true, true},
      {"no encoder main entry", false, true, true},
      {"no installer-builder entry", true, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    LibraryEntries libraries = app.shared.libraries;
    if (!c.encodeMain) libraries.encodeMain = nullptr;
    if (!c.makeSfx) libraries.encodeMakeSfx = nullptr;
    InstallerPage page(libraries);
    bool createOn = !c.createOn;
    std::wstring hints;
    run(page, {[&] {
      setPatchPath(page, files.archive.wstring());
      createOn = enabled(page, IDC_SFX_CREATE);
      hints = text(page, 1556);
      return true;
    }});
    EXPECT_EQ(createOn, c.createOn);
    EXPECT_EQ(hints.find(L"FATAL ERROR: Exported function not found.") != std::wstring::npos, !c.makeSfx);
  }
}

// Closing the program during a build asks once whether to cancel it; Yes
// ends the program once the build has stopped, without opening a folder.
TEST_F(InstallerPageTest, ClosingDuringABuildCancelsItAndEndsTheProgram) {
  PatchFiles files(app.shared.libraries);
  ASSERT_EQ(files.encodeResult, 0);
  InstallerPage page(app.shared.libraries);
  bool folderShown = false;
  page.showInFolder = [&](const std::wstring&) { return folderShown = true; };
  MainSheet sheet(kSheetCaption, nullptr);
  sheet.addPage(page);
  TimerScript script({
      [&] { return page.hwnd() != nullptr; },
      [&] {
        setPatchPath(page, files.archive.wstring());
        click(page, IDC_SFX_CREATE);
        PostMessageW(sheet.hwnd(), WM_SYSCOMMAND, SC_CLOSE, 0);
        return true;
      },
  });
  // doModal returns only once the sheet has ended, so by then the build has stopped and the page
  // must no longer be busy.
  sheet.doModal();  // returns only once the sheet has ended
  EXPECT_FALSE(page.busy());
  ASSERT_EQ(boxes.calls().size(), 1u);
  EXPECT_EQ(boxes.calls()[0].text, L"Cancel current operation?");
  EXPECT_FALSE(folderShown);
}

// The pixels a control draws for WM_PRINTCLIENT, top-down rows.
std::vector<uint32_t> printedPixels(HWND control, SIZE& size) {
  RECT client{};
  GetClientRect(control, &client);
  size = {client.right, client.bottom};
  return pixelsDrawnBy(size, [&](HDC dc) {
    SendMessageW(control, WM_PRINTCLIENT, reinterpret_cast<WPARAM>(dc), PRF_CLIENT | PRF_ERASEBKGND);
  });
}

// Reads the pixel as 0x00RRGGBB: 0x808080 has equal channels and counts as grey, while 0xFF00FF
// does not.
bool isGrey(uint32_t pixel) {
  const uint32_t r = (pixel >> 16) & 0xFF, g = (pixel >> 8) & 0xFF, b = pixel & 0xFF;
  return r == g && g == b;
}

// The preview button is disabled until a background window is chosen: it
// shows its icon greyed, with the icon's transparent corners showing the
// button's face, not a grey square.
TEST_F(InstallerPageTest, TheDisabledPreviewButtonShowsItsIconGreyed) {
  // The preview button starts disabled because no background window is chosen; choosing background
  // 1 enables it so both looks can be compared.
  InstallerPage page(app.shared.libraries);
  std::vector<uint32_t> disabled, enabledPixels;
  SIZE size{};
  bool wasDisabled = false;
  run(page, {[&] {
    wasDisabled = !enabled(page, IDC_SFX_PREVIEW);
    disabled = printedPixels(page.item(IDC_SFX_PREVIEW), size);
    choose(page, IDC_SFX_BACKGROUND, 1);
    enabledPixels = printedPixels(page.item(IDC_SFX_PREVIEW), size);
    return true;
  }});
  ASSERT_TRUE(wasDisabled);
  ASSERT_GE(size.cx, 32);
  ASSERT_GE(size.cy, 32);
  // Pixel (x, y) sits at y * width + x, and the top byte is dropped so only colour is compared.
  const auto at = [&](const std::vector<uint32_t>& pixels, int x, int y) {
    return pixels[static_cast<size_t>(y) * size.cx + x] & 0xFFFFFF;
  };
  // The 32 by 32 icon is centred, so a 40-pixel-wide button gives left = 4.
  const int left = (size.cx - 32) / 2, top = (size.cy - 32) / 2;
  // The icon's top-left corner is transparent: the face beside the icon
  // shows through. Its middle is a blue to magenta gradient.
  EXPECT_EQ(at(disabled, left, top), at(disabled, left - 2, top));
  EXPECT_EQ(at(enabledPixels, left, top), at(enabledPixels, left - 2, top));
  const uint32_t middle = at(disabled, left + 16, top + 20);
  EXPECT_TRUE(isGrey(middle)) << std::hex << middle;
  EXPECT_NE(middle, at(disabled, left - 2, top + 20));
  EXPECT_FALSE(isGrey(at(enabledPixels, left + 16, top + 20)));
}

// Reads the settings record back out of an installer file.
bool installerRecord(const fs::path& installer, plenvok::InstallerSettings& record) {
  const std::vector<uint8_t> bytes = readAll(installer);
  const auto stubSize = plenvok::peImageEnd(bytes);
  if (!stubSize) return false;
  plenvok::InstallerBlockHeader header;
  if (!parseBlockHeader(std::span(bytes).subspan(*stubSize), header)) return false;
  std::vector<uint8_t> stored(bytes.begin() + static_cast<std::ptrdiff_t>(*stubSize + plenvok::kInstallerBlockHeaderSize),
                              bytes.begin() + static_cast<std::ptrdiff_t>(*stubSize + plenvok::kInstallerBlockHeaderSize +
                                                                          header.storedRecordBytes));
  plenvok::unscrambleRecord(stored);
  return plenvok::recordFromBytes(stored, plenvok::kNativeStubWidth, record);
}

// Runs an installer silently in `folder`; returns its exit status.
DWORD runSilently(const fs::path& installer, const fs::path& folder) {
  // The quoted path keeps spaces in the folder names from splitting the command line; it is passed
  // through data() because CreateProcessW needs a writable buffer.
  std::wstring commandLine = L"\"" + installer.wstring() + L"\" /silent";
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  // The installer runs with `folder` as its working folder, so it finds the old file there; a
  // process that cannot be started returns a fixed nonzero status.
  if (!CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, folder.c_str(), &startup,
                      &process))
    return 0xDEAD;
  // Waits at most 120 seconds; an installer still running then reports STILL_ACTIVE as its exit
  // code.
  WaitForSingleObject(process.hProcess, 120000);
  DWORD status = 0xBEEF;
  GetExitCodeProcess(process.hProcess, &status);
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  return status;
}

TEST_F(InstallerPageTest, BuildsAnInstallerThatTurnsTheOldFileIntoTheNewOne) {
  PatchFiles files(app.shared.libraries);
  ASSERT_EQ(files.encodeResult, 0);
  InstallerPage page(app.shared.libraries);
  std::wstring shownFolder, topLineWhenShown;
  bool idleWhenShown = false;
  DWORD shownOnThread = 0;
  // The hook records the file, whether the page was idle, the thread and the newest log line, so
  // the test can check that the folder is opened only after the build ends, on the page's thread.
  page.showInFolder = [&](const std::wstring& file) {
    shownFolder = file;
    idleWhenShown = !page.busy();
    shownOnThread = GetCurrentThreadId();
    topLineWhenShown = ui::listBoxLines(page.item(IDC_SFX_LOG)).front();
    return true;
  };
  bool createOffWhileBuilding = false, createOnAfter = false;
  std::vector<std::wstring> log;
  std::wstring fingerprintText;
  // The middle step waits until the build has ended, so the last step reads the log and
  // fingerprint after it.
  run(page, {[&] {
               setPatchPath(page, files.archive.wstring());
               choose(page, IDC_SFX_BACKGROUND, 2);
               choose(page, IDC_SFX_COLOR_STYLE, 1);
               choose(page, IDC_SFX_AT_START, 1);  // silent: the styles still reach the record
               choose(page, IDC_SFX_AT_EXIT, 1);
               click(page, IDC_SFX_COPYRIGHT_ON);  // unchecked: the installer shows no copyright
               click(page, IDC_SFX_CREATE);
               createOffWhileBuilding = !enabled(page, IDC_SFX_CREATE);
               return true;
             },
             [&] { return !page.busy(); },
             [&] {
               createOnAfter = enabled(page, IDC_SFX_CREATE);
               log = ui::listBoxLines(page.item(IDC_SFX_LOG));
               fingerprintText = text(page, IDC_SFX_FINGERPRINT);
               return true;
             }});
  const fs::path installer = files.archive.wstring() + L".exe";
  ASSERT_TRUE(fs::exists(installer));
  EXPECT_TRUE(createOffWhileBuilding);
  EXPECT_TRUE(createOnAfter);
  EXPECT_EQ(page.buildResult(), 0);
  // The folder is opened by the page once the build is over: idle, on its
  // own thread, with the log saying the installer was created.
  EXPECT_EQ(shownFolder, installer.wstring());
  EXPECT_TRUE(idleWhenShown);
  EXPECT_EQ(shownOnThread, GetCurrentThreadId());
  EXPECT_EQ(topLineWhenShown, L"Self Extracting Patch created ok! {Result = 0}");

  const std::vector<uint8_t> archive = readAll(files.archive);
  // The fingerprint is the Adler-32 of the whole archive from kChecksumSeed, shown as eight
  // upper-case hex digits; a sum of 0x1A2B3C4D is shown as "0x1A2B3C4D".
  const uint32_t sum = plenvok::adler32Update(plenvok::kChecksumSeed, archive.data(), archive.size());
  wchar_t hex[16];
  swprintf(hex, 16, L"0x%08X", sum);
  EXPECT_EQ(fingerprintText, hex);
  EXPECT_EQ(page.fingerprint(), std::optional<uint32_t>(sum));

  // The log, oldest line last: start, fingerprint, one line per new whole
  // percentage, result.
  ASSERT_GE(log.size(), 6u);
  const std::wstring path = files.archive.wstring();
  EXPECT_EQ(log.back(), L"Initializing Make Plenvok Patch Updater (SFX)");
  EXPECT_EQ(log[log.size() - 2], L"Calculating Adler32 on file '" + path + L"', please wait...");
  EXPECT_EQ(log[log.size() - 3], L"Done calculating Adler32 on file '" + path + L"' [ADLER32 = " + hex + L"]");
  EXPECT_EQ(log[0], L"Self Extracting Patch created ok! {Result = 0}");
  EXPECT_EQ(log[1], L"Done making Plenvok Patch Updater! Result = 0 {Ok!}");
  EXPECT_EQ(log[2], L"Building Plenvok\u2122 Patch Installer 100%");
  for (size_t i = 3; i + 3 < log.size(); ++i) {
    EXPECT_EQ(log[i].rfind(L"Building Plenvok\u2122 Patch Installer ", 0), 0u) << log[i];
    EXPECT_NE(log[i], log[i - 1]);  // a repeated percentage adds no line
  }

  // The record as the installer carries it.
  plenvok::InstallerSettings record{};
  ASSERT_TRUE(installerRecord(installer, record));
  EXPECT_EQ(record.windowAtStart, plenvok::kStartSilent);
  EXPECT_EQ(record.windowAtExit, plenvok::kExitOnOk);
  EXPECT_EQ(record.backgroundStyle, 2u);
  EXPECT_EQ(record.backgroundFill, 1u);
  EXPECT_EQ(record.gradientStartColour, RGB(3, 3, 135));
  EXPECT_EQ(record.gradientEndColour, RGB(255, 0, 255));
  EXPECT_EQ(record.patchChecksum, sum);
  EXPECT_EQ(record.backUpTarget, 1);
  EXPECT_EQ(std::u16string(record.productName), u"Your Product Name, v1.0");
  EXPECT_EQ(std::u16string(record.copyright), u"");
  EXPECT_EQ(std::u16string(record.companyName), u"Your Company Name");

  // Run silently against a copy of the old file: the new file, byte for byte.
  const fs::path site = files.dir / L"site";
  fs::create_directories(site);
  fs::copy_file(files.oldFile, site / L"app.bin");
  fs::copy_file(installer, site / L"setup.exe");
  EXPECT_EQ(runSilently(site / L"setup.exe", site), 0u);
  EXPECT_EQ(readAll(site / L"app.bin"), readAll(files.newFile));
  EXPECT_EQ(readAll(site / L"app.bin.bak"), readAll(files.oldFile));
}

// A build that fails inside the library (the existing installer is held
// open by another program, so it cannot be replaced), the overwrite question
// answered Yes: the page says the build failed and why, leaves the existing
// installer byte for byte as it was and nothing beside it, and opens no
// folder.
TEST_F(InstallerPageTest, ABuildThatFailsInTheLibraryIsReportedAndLeavesTheExistingInstaller) {
  PatchFiles files(app.shared.libraries);
  ASSERT_EQ(files.encodeResult, 0);
  const fs::path installer = files.archive.wstring() + L".exe";
  const std::vector<uint8_t> working(138047, 0x4D);
  writeAll(installer, working);
  // The handle shares read and write but not delete, so while it is open the file cannot be
  // deleted or renamed over, and the library cannot replace it.
  HANDLE holder = CreateFileW(installer.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                              OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(holder, INVALID_HANDLE_VALUE);
  InstallerPage page(app.shared.libraries);
  bool folderShown = false;
  page.showInFolder = [&](const std::wstring&) { return folderShown = true; };
  std::vector<std::wstring> log;
  bool createOnAfter = false;
  run(page, {[&] {
               createFrom(page, files.archive);
               return true;
             },
             [&] { return !page.busy(); },
             [&] {
               log = ui::listBoxLines(page.item(IDC_SFX_LOG));
               createOnAfter = enabled(page, IDC_SFX_CREATE);
               return true;
             }});
  // The holder is closed only after the sheet has ended, so the file is blocked for the whole
  // build.
  CloseHandle(holder);
  ASSERT_NE(page.lastBuild(), nullptr);
  // LibraryFailed marks a build that reached the library and got a nonzero result back from it.
  EXPECT_EQ(page.lastBuild()->outcome(), InstallerBuild::Outcome::LibraryFailed);
  const int result = page.buildResult();
  EXPECT_NE(result, 0);
  ASSERT_GE(log.size(), 3u);
  EXPECT_EQ(log[0].rfind(L"ERROR: no installer was made (", 0), 0u) << fs::path(log[0]).string();
  EXPECT_EQ(log[1], L"Self Extracting Patch returned an error! {Result = " + std::to_wstring(result) + L"}");
  EXPECT_EQ(log[2], L"Done making Plenvok Patch Updater! Result = " + std::to_wstring(result) + L" {with errors!}");
  EXPECT_FALSE(folderShown);
  EXPECT_TRUE(createOnAfter);
  EXPECT_EQ(readAll(installer), working);
  std::vector<std::wstring> names;
  // Only the four files that were there before may be in the folder, so nothing is left beside the
  // installer.
  for (const auto& entry : fs::directory_iterator(files.dir)) names.push_back(entry.path().filename().wstring());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::wstring>{L"app.bin", L"app_new.bin", L"update.qpatch", L"update.qpatch.exe"}));
}

// "Create Installer" on a file that is not an archive this version can use
// refuses it in the build log, as the command-line tool does, without
// calling the library: an existing installer stays, and the fingerprint of
// the previous build no longer shows as current.
TEST_F(InstallerPageTest, APatchThatIsNotAnArchiveIsRefused) {
  PatchFiles files(app.shared.libraries);
  ASSERT_EQ(files.encodeResult, 0);
  std::vector<uint8_t> damaged = readAll(files.archive);
  damaged[20] ^= 0x40;  // a header word the check words cover
  const struct {
    const wchar_t* name;
    std::vector<uint8_t> bytes;
    const wchar_t* why;
  } cases[] = {
      {L"notes.txt", std::vector<uint8_t>(4000, 'x'), L"is not a Plenvok\u2122 patch archive"},
      {L"damaged.qpatch", damaged, L"is a damaged Plenvok\u2122 patch archive (its header does not read back intact)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(fs::path(c.name).string());
    const fs::path patch = files.dir / c.name;
    writeAll(patch, c.bytes);
    const fs::path installer = patch.wstring() + L".exe";
    writeAll(installer, {'o', 'l', 'd'});
    InstallerPage page(app.shared.libraries);
    page.showInFolder = nullptr;
    std::optional<uint32_t> fingerprintBefore;
    std::wstring fingerprintText = L"unread";
    std::vector<std::wstring> log;
    run(page, {[&] {
                 setPatchPath(page, files.archive.wstring());
                 click(page, IDC_SFX_CREATE);  // a good build first
                 return true;
               },
               [&] { return !page.busy(); },
               [&] {
                 fingerprintBefore = page.fingerprint();
                 createFrom(page, patch);
                 return true;
               },
               [&] { return !page.busy(); },
               [&] {
                 log = ui::listBoxLines(page.item(IDC_SFX_LOG));
                 fingerprintText = text(page, IDC_SFX_FINGERPRINT);
                 return true;
               }});
    EXPECT_TRUE(fingerprintBefore.has_value());
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(log[0], L"ERROR: '" + patch.wstring() + L"' " + c.why + L": no installer was made.");
    EXPECT_EQ(log[1], L"Initializing Make Plenvok Patch Updater (SFX)");
    ASSERT_NE(page.lastBuild(), nullptr);
    EXPECT_EQ(page.lastBuild()->outcome(), InstallerBuild::Outcome::Refused);
    EXPECT_EQ(page.fingerprint(), std::nullopt);
    EXPECT_EQ(fingerprintText, L"");
    EXPECT_EQ(readAll(installer), std::vector<uint8_t>({'o', 'l', 'd'}));
  }
}

// After No to the overwrite question the page is idle at once and logs nothing. A 256-character
// company name is refused by a message box before any build starts. Once the company is unchecked,
// an installer path of 3 + 380 + 4 = 387 characters is refused in the same way, so no build object
// is ever made.
TEST_F(InstallerPageTest, RefusedBuildsWriteNothing) {
  PatchFiles files(app.shared.libraries);
  ASSERT_EQ(files.encodeResult, 0);
  const fs::path installer = files.archive.wstring() + L".exe";
  writeAll(installer, {'o', 'l', 'd'});
  InstallerPage page(app.shared.libraries);
  page.showInFolder = nullptr;
  std::vector<std::wstring> logAfterNo, logAfterLongText, logAfterLongPath;
  bool idleAfterNo = false;
  run(page, {[&] {
    setPatchPath(page, files.archive.wstring());
    boxes.queue(IDNO);  // "Target SFX file already exist! Overwrite?"
    click(page, IDC_SFX_CREATE);
    idleAfterNo = !page.busy();
    logAfterNo = ui::listBoxLines(page.item(IDC_SFX_LOG));

    SetWindowTextW(page.item(IDC_SFX_COMPANY), std::wstring(256, L'k').c_str());
    click(page, IDC_SFX_CREATE);
    logAfterLongText = ui::listBoxLines(page.item(IDC_SFX_LOG));
    click(page, IDC_SFX_COMPANY_ON);  // an unchecked text is not sent, whatever its length
    SetWindowTextW(page.item(IDC_SFX_INSTALLER), (L"C:\\" + std::wstring(380, L'p') + L".exe").c_str());
    click(page, IDC_SFX_CREATE);
    logAfterLongPath = ui::listBoxLines(page.item(IDC_SFX_LOG));
    return true;
  }});
  EXPECT_TRUE(idleAfterNo);
  EXPECT_TRUE(logAfterNo.empty());
  EXPECT_TRUE(logAfterLongText.empty());
  EXPECT_TRUE(logAfterLongPath.empty());
  EXPECT_EQ(readAll(installer), std::vector<uint8_t>({'o', 'l', 'd'}));
  // The three refusals come first; the sheet's close question may follow them.
  ASSERT_GE(boxes.calls().size(), 3u);  // then the sheet's close question
  EXPECT_EQ(boxes.calls()[0].text, L"Target SFX file already exist! Overwrite?");
  EXPECT_EQ(boxes.calls()[0].caption, L"Error");
  // The low four bits of a message box type hold its set of buttons, here Yes and No.
  EXPECT_EQ(boxes.calls()[0].type & 0xF, static_cast<UINT>(MB_YESNO));
  EXPECT_EQ(boxes.calls()[1].text,
            L"The company name has 256 characters; an installer holds at most 255. Please shorten it to continue.");
  EXPECT_EQ(boxes.calls()[2].text,
            L"The installer path has 387 characters; an installer holds at most 379. Please shorten it to continue.");
  EXPECT_EQ(page.lastBuild(), nullptr);
}

}  // namespace

}  // namespace plenvok::app
