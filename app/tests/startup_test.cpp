// Start-up of the program: splash texts, binding of both libraries with their
// logs and error boxes, the sheet, and the Help command.
#include <gtest/gtest.h>

#include <windows.h>
#include <commctrl.h>

#include <cwchar>
#include <string>
#include <vector>

#include "pages/about_page.h"
#include "pages/encode_page.h"
#include "application.h"
#include "test_support.h"
#include "res/resource.h"
#include "ui/dialog_controls.h"
#include "ui/help_viewer.h"

namespace plenvok::app {

namespace {

using Log = std::vector<std::wstring>;

// Splash texts that start-up logs before the encoder library is loaded; they appear at the head of
// encoderLog only.
const Log kSplashTexts = {L"Initializing Plenvok\u2122 engine...", L"Initializing Thalvex\u2122 engine...",
                          L"Initializing Fenwisp\u2122 elements..."};

// Takes `a` by value, so the caller's log is left unchanged.
Log concat(Log a, const Log& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

Log repeated(const std::wstring& line, size_t times) { return Log(times, line); }

const std::wstring kCloseQuestion = L"Do you want to close the application?";

// Runs the program's start-up; once the sheet is up, `whileOpen` runs, then
// after `settleMs` the sheet is closed with Cancel (the close question
// answered Yes).
struct StartupRun {
  // Runs app.run(), which returns only after the sheet closes. Three timer steps run inside it:
  // wait for the main window, count the tabs through PSM_GETTABCONTROL and TCM_GETITEMCOUNT, call
  // whileOpen, then post Cancel once settleMs has passed. The close question gets whatever the
  // caller's MessageBoxScript answers. The captured locals stay valid because run() returns before
  // the script is destroyed.
  explicit StartupRun(Application& app, std::function<void(HWND)> whileOpen = {}, DWORD settleMs = 0) {
    size_t pages = 0;
    ULONGLONG closeAt = 0;
    TimerScript script({
        [&] { return app.mainWindow() != nullptr; },
        [&] {
          HWND sheet = app.mainWindow();
          pages = static_cast<size_t>(SendMessageW(
              reinterpret_cast<HWND>(SendMessageW(sheet, PSM_GETTABCONTROL, 0, 0)), TCM_GETITEMCOUNT, 0, 0));
          if (whileOpen) whileOpen(sheet);
          closeAt = GetTickCount64() + settleMs;
          return true;
        },
        [&] {
          // Retried at every tick until the settle time has passed, so anything whileOpen posted
          // is handled before Cancel.
          if (GetTickCount64() < closeAt) return false;
          PostMessageW(app.mainWindow(), WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
          return true;
        },
    });
    app.run();
    sheetPages = pages;
    // False if any step never completed, for instance because the main window never appeared.
    finished = script.finished();
  }
  size_t sheetPages = 0;
  bool finished = false;
};

}  // namespace

// With a library that exports every entry, the encoder log holds the splash texts, one load line
// and five lookup lines. The decoder log holds one load line and five lookup lines. All ten
// entries are bound, the only box is the close question, and the splash pointer is cleared by the
// time run() returns.
TEST(Startup, BindsBothLibrariesAndLogsInStartupOrder) {
  MessageBoxScript boxes;
  Application app;
  app.encoderFileName = app.decoderFileName = L"fake_library_full.dll";
  StartupRun run(app);

  ASSERT_TRUE(run.finished) << "the sheet never opened";
  EXPECT_EQ(run.sheetPages, 5u);  // Encode, Decode, Installer, About and Acknowledgements
  EXPECT_EQ(app.shared.encoderLog, concat(concat(kSplashTexts, {L"Successfully loaded Encode DLL library"}),
                                   repeated(L"Successfully found Encode DLL Proc address", 5)));
  EXPECT_EQ(app.shared.decoderLog, concat({L"Successfully loaded Decode DLL library"},
                                   repeated(L"Successfully found Decode DLL Proc address", 5)));
  EXPECT_NE(app.shared.libraries.encodeMain, nullptr);
  EXPECT_NE(app.shared.libraries.encodeMakeSfx, nullptr);
  EXPECT_NE(app.shared.libraries.encodeGetVersions, nullptr);
  EXPECT_NE(app.shared.libraries.encodeGetStringFromId, nullptr);
  EXPECT_NE(app.shared.libraries.encodeIs32or64BitRunning, nullptr);
  EXPECT_NE(app.shared.libraries.queryPatchHeader, nullptr);
  EXPECT_NE(app.shared.libraries.decodeMain, nullptr);
  EXPECT_NE(app.shared.libraries.decodeGetVersions, nullptr);
  EXPECT_NE(app.shared.libraries.decodeGetStringFromId, nullptr);
  EXPECT_NE(app.shared.libraries.decodeIs32or64BitRunning, nullptr);
  ASSERT_EQ(boxes.calls().size(), 1u);  // only the close question
  EXPECT_EQ(boxes.calls()[0].text, kCloseQuestion);
  EXPECT_EQ(app.splashWindow, nullptr);
}

// A missing encoder file gives one error box with no owner. Its text starts with the file name and
// goes on with the system's reason. The encoder's module and entries stay null, the decoder still
// logs its six lines, and the sheet still opens.
TEST(Startup, MissingLibraryIsReportedOnceAndTheSheetStillOpens) {
  MessageBoxScript boxes;
  Application app;
  app.encoderFileName = L"PlenvokEncode_absent.dll";
  app.decoderFileName = L"fake_library_full.dll";
  StartupRun run(app);

  ASSERT_TRUE(run.finished) << "the sheet never opened";
  ASSERT_EQ(boxes.calls().size(), 2u);
  const BoxCall& box = boxes.calls()[0];
  const std::wstring expectedStart = L"PlenvokEncode_absent.dll - not found or loading error! \n";
  EXPECT_EQ(box.text.substr(0, expectedStart.size()), expectedStart);
  EXPECT_GT(box.text.size(), expectedStart.size()) << "the system's reason is missing";
  EXPECT_EQ(box.caption, L"Error");
  EXPECT_EQ(box.owner, nullptr);
  EXPECT_EQ(box.type & MB_TYPEMASK, static_cast<UINT>(MB_OK));
  EXPECT_EQ(boxes.calls()[1].text, kCloseQuestion);

  EXPECT_EQ(app.shared.encoderLog, concat(kSplashTexts, {L"Plenvok\u2122 Encode Dll not found!"}));
  EXPECT_EQ(app.shared.libraries.encoderModule, nullptr);
  EXPECT_EQ(app.shared.libraries.encodeMain, nullptr);
  EXPECT_EQ(app.shared.libraries.encodeGetVersions, nullptr);
  EXPECT_EQ(app.shared.decoderLog.size(), 6u);
}

// For each library, the first two lookups succeed and are logged, and the lookup stops at the
// missing third export, leaving the later entries null. queryPatchHeader is still bound. Each
// library gets one FATAL box before the close question.
TEST(Startup, MissingThirdExportKeepsTheFirstTwoEntries) {
  MessageBoxScript boxes;
  Application app;
  app.encoderFileName = app.decoderFileName = L"fake_library_no_third.dll";
  StartupRun run(app);

  ASSERT_TRUE(run.finished) << "the sheet never opened";
  ASSERT_EQ(boxes.calls().size(), 3u);
  EXPECT_EQ(boxes.calls()[0].text, L"FATAL ERROR: Exported Encode Dll export not found");
  EXPECT_EQ(boxes.calls()[0].caption, L"Error");
  EXPECT_EQ(boxes.calls()[1].text, L"FATAL ERROR: Exported Decode Dll export not found");
  EXPECT_EQ(boxes.calls()[2].text, kCloseQuestion);

  EXPECT_EQ(app.shared.encoderLog,
            concat(kSplashTexts, {L"Successfully loaded Encode DLL library", L"Successfully found Encode DLL Proc address",
                                  L"Successfully found Encode DLL Proc address",
                                  L"Plenvok\u2122 Encode Dll export not found!"}));
  EXPECT_EQ(app.shared.decoderLog, (Log{L"Successfully loaded Decode DLL library", L"Successfully found Decode DLL Proc address",
                                 L"Successfully found Decode DLL Proc address",
                                 L"Plenvok\u2122 Decode Dll export not found!"}));
  EXPECT_NE(app.shared.libraries.encoderModule, nullptr);
  EXPECT_NE(app.shared.libraries.encodeMain, nullptr);
  EXPECT_NE(app.shared.libraries.encodeMakeSfx, nullptr);
  EXPECT_EQ(app.shared.libraries.encodeGetVersions, nullptr);
  EXPECT_EQ(app.shared.libraries.encodeGetStringFromId, nullptr);
  EXPECT_EQ(app.shared.libraries.encodeIs32or64BitRunning, nullptr);
  EXPECT_NE(app.shared.libraries.queryPatchHeader, nullptr);
  EXPECT_NE(app.shared.libraries.decodeMain, nullptr);
  EXPECT_EQ(app.shared.libraries.decodeGetVersions, nullptr);
  EXPECT_EQ(app.shared.libraries.decodeGetStringFromId, nullptr);
  EXPECT_EQ(app.shared.libraries.decodeIs32or64BitRunning, nullptr);
}

// Without a help file at the module path with a .chm extension, Help shows that path under
// "Missing Help File!". The keyboard run sends a real F1 to the page's messages control with
// SendInput; the other run posts WM_KEYDOWN to the page. The 800 ms settle gives any duplicate
// Help time to show, so exactly two boxes proves it ran once.
TEST(Startup, HelpWithoutHelpFileShowsItsExpectedPathOncePerPress) {
  // A posted key, and a key pressed on the keyboard (which also brings a
  // WM_HELP with it); either way Help runs once.
  for (const bool keyboard : {false, true}) {
    SCOPED_TRACE(keyboard ? "keyboard" : "posted key");
    MessageBoxScript boxes;
    Application app;
    app.encoderFileName = app.decoderFileName = L"fake_library_full.dll";
    StartupRun run(
        app,
        [keyboard](HWND sheet) {
          if (!keyboard) {
            PostMessageW(PropSheet_GetCurrentPageHwnd(sheet), WM_KEYDOWN, VK_F1, 1);
            return;
          }
          SetForegroundWindow(sheet);
          SetFocus(GetDlgItem(PropSheet_GetCurrentPageHwnd(sheet), IDC_MESSAGES));
          // Two records: a key down (flags zero), then the matching key up.
          INPUT keys[2] = {};
          keys[0].type = keys[1].type = INPUT_KEYBOARD;
          keys[0].ki.wVk = keys[1].ki.wVk = VK_F1;
          keys[1].ki.dwFlags = KEYEVENTF_KEYUP;
          SendInput(2, keys, sizeof(INPUT));
        },
        800);  // time for a second Help to show up

    ASSERT_TRUE(run.finished);
    const std::wstring expected = ui::replaceExtension(ui::modulePath(), L".chm");
    EXPECT_EQ(app.helpFilePath, expected);
    // "\\app_tests.chm" is 14 characters: the backslash, nine for app_tests, and four for .chm.
    EXPECT_EQ(expected.substr(expected.size() - 14), L"\\app_tests.chm");
    ASSERT_EQ(boxes.calls().size(), 2u);
    EXPECT_EQ(boxes.calls()[0].text, expected);
    EXPECT_EQ(boxes.calls()[0].caption, L"Missing Help File!");
    EXPECT_EQ(boxes.calls()[0].owner, nullptr);
    EXPECT_EQ(boxes.calls()[1].text, kCloseQuestion);
  }
}

namespace {

struct HelpRequest {
  std::wstring file;
  std::wstring topic;
};
// Filled by recordHelpRequest, which as a plain function has nowhere else to keep them; cleared
// before the test uses it.
std::vector<HelpRequest> helpRequests;

// Records each request in place of opening a viewer, and returns true.
bool recordHelpRequest(const std::wstring& file, const std::wstring& topic) {
  helpRequests.push_back({file, topic});
  return true;
}

}  // namespace

// An empty file at the help path makes the file exist, and the handler records requests instead of
// opening a viewer. kHelpCommand is sent on each of the five pages, then F1 is posted on the last
// one. That gives six requests: About, Acknowledgements and the F1 press all use about_pages.htm.
TEST(Startup, HelpOpensTheTopicOfTheActivePage) {
  const std::wstring helpFile = ui::replaceExtension(ui::modulePath(), L".chm");
  // CREATE_ALWAYS creates an empty file, or truncates one that is already there.
  HANDLE file = CreateFileW(helpFile.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  CloseHandle(file);
  helpRequests.clear();
  ui::setHelpViewerHandler(recordHelpRequest);

  MessageBoxScript boxes;
  Application app;
  app.encoderFileName = app.decoderFileName = L"fake_library_full.dll";
  StartupRun run(
      app,
      [](HWND sheet) {
        // The command on each page in turn, then the F1 key on the last one.
        for (int index = 0; index < 5; ++index) {
          PropSheet_SetCurSel(sheet, nullptr, index);
          // SendMessageW completes before the loop moves on, so each command sees its own page as
          // the active one.
          SendMessageW(sheet, WM_COMMAND, MAKEWPARAM(kHelpCommand, 0), 0);
        }
        PostMessageW(PropSheet_GetCurrentPageHwnd(sheet), WM_KEYDOWN, VK_F1, 1);
      },
      300);
  // Undone before the assertions, because a failing ASSERT returns early and would leave the
  // handler and the file behind.
  ui::setHelpViewerHandler(nullptr);
  DeleteFileW(helpFile.c_str());

  ASSERT_TRUE(run.finished);
  ASSERT_EQ(boxes.calls().size(), 1u) << "no \"Missing Help File!\" box, only the close question";
  EXPECT_EQ(boxes.calls()[0].text, kCloseQuestion);
  const std::vector<std::wstring> expected = {L"encode_page.htm", L"decode_page.htm", L"installer_page.htm",
                                              L"about_pages.htm", L"about_pages.htm", L"about_pages.htm"};
  ASSERT_EQ(helpRequests.size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(helpRequests[i].file, helpFile);
    EXPECT_EQ(helpRequests[i].topic, expected[i]) << "request " << i;
  }
}

TEST(Startup, RealLibrariesBindWhenPresent) {
  for (const wchar_t* name : {kEncoderFileName, kDecoderFileName})
    if (GetFileAttributesW(name) == INVALID_FILE_ATTRIBUTES) GTEST_SKIP() << "the libraries are not built yet";
  MessageBoxScript boxes;
  Application app;
  EXPECT_EQ(app.bindEncoder(), 1);
  EXPECT_EQ(app.bindDecoder(), 1);
  EXPECT_TRUE(boxes.calls().empty());
  EXPECT_EQ(app.shared.encoderLog.size(), 6u);
  EXPECT_EQ(app.shared.decoderLog.size(), 6u);

  // What the About page makes of them: the encoder's first row is the
  // library itself, as its version resource describes it.
  const wchar_t* width = sizeof(void*) == 8 ? L"64bit" : L"32bit";
  const LibraryEntries& libraries = app.shared.libraries;
  const auto encoder = versionLines(L"Encode", libraries.encodeGetVersions, libraries.encoderBitness());
  EXPECT_EQ(encoder[0], L"Encode DLL Versions Successfuly retrieved!");
  wchar_t encoderFile[MAX_PATH] = {};
  GetModuleFileNameW(libraries.encoderModule, encoderFile, MAX_PATH);
  uint32_t high = 0, low = 0;
  ASSERT_FALSE(fileVersionText(encoderFile, &high, &low).empty());
  wchar_t resourceLine[64];
  swprintf(resourceLine, 64, L"DLL Version: %2u.%02u.%02u Build: %04u, ", HIWORD(high), LOWORD(high), HIWORD(low),
           LOWORD(low));
  EXPECT_EQ(encoder[1], resourceLine + std::wstring(width));
  const auto decoder = versionLines(L"Decode", libraries.decodeGetVersions, libraries.decoderBitness());
  EXPECT_EQ(decoder[0], L"Decode DLL Versions Successfuly retrieved!");
  EXPECT_EQ(decoder[1].substr(0, 22), L"DLL Version:  2.55.107");
}

TEST(Startup, PublishTargetPathIgnoresEmptyText) {
  SharedState shared;
  shared.publishTargetPath(L"C:\\data\\new.bin");
  shared.publishTargetPath(L"");
  // Publishing an empty text leaves the previous path in place.
  EXPECT_EQ(shared.lastTargetPath, L"C:\\data\\new.bin");
}

}  // namespace plenvok::app
