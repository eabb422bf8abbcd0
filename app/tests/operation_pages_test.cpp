// The Encode and Decode pages driven through their real controls, with the
// real libraries: patch path composition, version resources, real jobs whose
// archives match the command-line tool's, cancelling, the overwrite question,
// failures the library does not describe, and paths too long for a record.
#include <gtest/gtest.h>

#include <windows.h>
#include <commctrl.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "main_sheet.h"
#include "pages/decode_page.h"
#include "pages/encode_page.h"
#include "application.h"
#include "res/resource.h"
#include "test_support.h"
#include "ui/dialog_controls.h"
#include "ui/message_list.h"

namespace plenvok::app {

namespace fs = std::filesystem;

namespace {

// Folder of the running test executable. The tests look here for the encoder library, whose file
// name is kEncoderFileName, and for plenvok.exe.
std::wstring binFolder() { return fs::path(ui::modulePath()).parent_path().wstring(); }

// The source tree as the Windows side sees it (Wine maps Z: to /).
fs::path sourceFolder() {
  // Turns the configured source directory into a Windows path by first replacing every forward
  // slash with a backslash.
  std::wstring path = fs::path(PLENVOK_SOURCE_DIR).wstring();
  for (wchar_t& c : path)
    if (c == L'/') c = L'\\';
  // A path that now starts with a backslash has no drive, so the Z: drive is put in front:
  // "/src/x" becomes "\src\x" and then "Z:\src\x". A path that already starts with a drive letter
  // keeps only the swapped separators.
  return path.rfind(L"\\", 0) == 0 ? fs::path(L"Z:" + path) : fs::path(path);
}

// Reads the whole file as raw bytes. A file that cannot be opened yields an empty string, because
// the iterator range is then empty.
std::string readFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void writeFile(const fs::path& path, const std::string& bytes) {
  // The stream is a temporary, so it is flushed and closed at the end of this statement. The file
  // is therefore complete before the caller reads it or hands it to a job.
  std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// A fresh folder for each instance, named from the process id and the tick count so that separate
// test runs do not collide. The folder and everything in it are removed when the instance is
// destroyed.
struct TempFolder {
  fs::path path;
  TempFolder() {
    wchar_t base[MAX_PATH];
    GetTempPathW(MAX_PATH, base);
    path = fs::path(base) / (L"plenvok_pages_" + std::to_wstring(GetCurrentProcessId()) + L"_" +
                             std::to_wstring(GetTickCount64()));
    fs::create_directories(path);
  }
  ~TempFolder() {
    std::error_code ignored;
    // The error_code overload keeps a removal failure, such as a file still open, from throwing
    // out of the destructor.
    fs::remove_all(path, ignored);
  }
};

// Runs a program and returns its exit code (-1 when it cannot start).
int runProgram(std::wstring commandLine) {
  // CreateProcessW may write into the command-line buffer, which is why the string is taken by
  // value and passed through data() rather than c_str().
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  // CREATE_NO_WINDOW keeps the console tool from opening a window. A failed start returns -1
  // before any handle needs closing.
  if (!CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr, nullptr,
                      &startup, &process))
    return -1;
  // Blocks until the child exits, so its output file is complete once this function returns.
  WaitForSingleObject(process.hProcess, INFINITE);
  DWORD code = 0;
  GetExitCodeProcess(process.hProcess, &code);
  // CreateProcessW hands back both a thread handle and a process handle; both are closed here once
  // the exit code has been read.
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  return static_cast<int>(code);
}

// Double quotes keep a path that contains spaces as one argument on the command line.
std::wstring quoted(const fs::path& path) { return L"\"" + path.wstring() + L"\""; }

// The sheet with both operation pages over the real libraries.
struct Pages {
  // app is declared first, so it is built before the pages that take app.shared and destroyed
  // after them.
  Application app;
  MainSheet sheet{kSheetCaption, nullptr};
  std::unique_ptr<EncodePage> encode;
  std::unique_ptr<DecodePage> decode;
  bool librariesBound = false;

  Pages() {
    // Called before either page exists, so both pages are built against that profile.
    useFreshProfile(L"Combos");
    // Both binds must return 1. The result is only recorded here; each test then decides whether
    // to assert on it.
    librariesBound = app.bindEncoder() == 1 && app.bindDecoder() == 1;
    encode = std::make_unique<EncodePage>(app.shared);
    decode = std::make_unique<DecodePage>(app.shared);
    sheet.setNoApplyButton(true);
    sheet.addPage(*encode);
    sheet.addPage(*decode);
  }

  // Runs the steps while the sheet is open, then closes it (the close
  // question answered by the test's message box script).
  bool run(std::vector<TimerScript::Step> steps) {
    // The first step waits for the Encode page's window. Without it, later steps could touch
    // controls before the sheet has created them.
    steps.insert(steps.begin(), [this] { return encode->hwnd() != nullptr; });
    steps.push_back([this] {
      // Posting a Cancel click closes the sheet, so doModal returns. Any close question this
      // raises is answered by the MessageBoxScript alive at the time.
      PostMessageW(sheet.hwnd(), WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
      return true;
    });
    // Steps run in order on a timer with an interval of 30. A step that returns false is tried
    // again on a later tick, which the waiting steps rely on.
    TimerScript script(std::move(steps), 30);
    sheet.doModal();
    // The result is true only if every step, including the closing one, ran before the sheet
    // ended.
    return script.finished();
  }

  // Index 1 is the Decode page, because it was added second in the constructor.
  void showDecodePage() { PropSheet_SetCurSel(sheet.hwnd(), nullptr, 1); }
};

void setComboText(ui::PropertyPage& page, int id, const std::wstring& text) {
  // Setting the text by itself does not notify the page, so CBN_EDITCHANGE is sent by hand, as
  // happens when the user types. The page then recomputes whatever depends on that field.
  SetWindowTextW(page.item(id), text.c_str());
  SendMessageW(page.hwnd(), WM_COMMAND, MAKEWPARAM(id, CBN_EDITCHANGE), reinterpret_cast<LPARAM>(page.item(id)));
}

void click(ui::PropertyPage& page, int id) {
  // The command is sent, not posted, so the button's effect has already run when click returns.
  // The button's enabled state is not consulted.
  SendMessageW(page.hwnd(), WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), reinterpret_cast<LPARAM>(page.item(id)));
}

void chooseEngine(ui::PropertyPage& page, int index) {
  // CB_SETCURSEL does not notify the parent, so CBN_SELENDOK follows. Index 0 gives the plain
  // patch name and index 1 the ".tvn" one, as the encode tests check.
  SendDlgItemMessageW(page.hwnd(), IDC_ENCODE_ENGINE, CB_SETCURSEL, index, 0);
  SendMessageW(page.hwnd(), WM_COMMAND, MAKEWPARAM(IDC_ENCODE_ENGINE, CBN_SELENDOK),
               reinterpret_cast<LPARAM>(page.item(IDC_ENCODE_ENGINE)));
}

std::wstring text(ui::PropertyPage& page, int id) { return ui::itemText(page.hwnd(), id); }
bool enabled(ui::PropertyPage& page, int id) { return IsWindowEnabled(page.item(id)) != FALSE; }
std::vector<std::wstring> messages(ui::PropertyPage& page) { return ui::listBoxLines(page.item(IDC_MESSAGES)); }

// A step that waits for the page's job to end.
TimerScript::Step jobEnded(ui::PropertyPage& page) {
  // The page is captured by reference, so it must outlive the script. Pages keeps it alive for the
  // whole run.
  return [&page] { return !page.busy(); };
}

void fillDecodePaths(DecodePage& page, const fs::path& source, const fs::path& patch, const fs::path& target) {
  setComboText(page, IDC_DECODE_SOURCE, source.wstring());
  setComboText(page, IDC_DECODE_PATCH, patch.wstring());
  setComboText(page, IDC_DECODE_TARGET, target.wstring());
}

// Decodes on the Decode page through its controls; the message list as it
// stands once the job has ended.
std::vector<std::wstring> decodeOnThePage(const fs::path& source, const fs::path& patch, const fs::path& target,
                                          std::wstring* status = nullptr) {
  // Each call builds its own sheet. The close question from run is answered by the caller's
  // MessageBoxScript. EXPECT is used instead of ASSERT because fatal assertions only work in
  // functions returning void.
  Pages pages;
  EXPECT_TRUE(pages.librariesBound);
  DecodePage& page = *pages.decode;
  std::vector<std::wstring> lines;
  EXPECT_TRUE(pages.run({
      [&] {
        pages.showDecodePage();
        return true;
      },
      [&] {
        fillDecodePaths(page, source, patch, target);
        click(page, IDC_DECODE_START);
        return true;
      },
      jobEnded(page),
      [&] {
        lines = messages(page);
        if (status) *status = text(page, IDC_STATUS);
        return true;
      },
  }));
  return lines;
}

// The older and the newer file of a pair, kept together with the folder that holds them.
struct RealPair {
  fs::path folder;
  fs::path source, target;
};

// Copies a real pair of releases into `folder`; false when it is not there.
bool realPair(const fs::path& folder, RealPair& pair) {
  const fs::path pairs = sourceFolder() / ".cache" / "pairs";
  // Both releases must be cached; otherwise nothing is copied and the caller skips its test.
  if (!fs::exists(pairs / "esbuild-0.19.0") || !fs::exists(pairs / "esbuild-0.19.2")) return false;
  pair.folder = folder;
  pair.source = folder / "esbuild-0.19.0";
  pair.target = folder / "esbuild-0.19.2";
  // copy_file with default options throws if the destination exists, so each folder can take one
  // pair only.
  fs::copy_file(pairs / "esbuild-0.19.0", pair.source);
  fs::copy_file(pairs / "esbuild-0.19.2", pair.target);
  return true;
}

// A generated pair in `folder`: pseudo-random bytes of `size`, and a copy
// with a few runs changed.
RealPair generatedPair(const fs::path& folder, size_t size) {
  // The content is fully determined by the fixed seed 12345. Each byte is the top 8 bits of a
  // 32-bit linear congruential state, so every run compares the same files.
  std::string old(size, '\0');
  uint32_t state = 12345;
  for (char& c : old) {
    state = state * 1664525u + 1013904223u;
    c = static_cast<char>(state >> 24);
  }
  std::string changed = old;
  // Starting at offset 1000 and stepping size/7, runs of 100 bytes are overwritten with 'n' while
  // more than 200 bytes remain. For a size of 200000 the step is 28571, giving seven runs at 1000,
  // 29571, and so on up to 172426.
  for (size_t at = 1000; at + 200 < changed.size(); at += size / 7) changed.replace(at, 100, 100, 'n');
  RealPair pair{folder, folder / "old.bin", folder / "new.bin"};
  writeFile(pair.source, old);
  writeFile(pair.target, changed);
  return pair;
}

// Presses Enter in a control as the keyboard does: through the sheet's loop.
void pressEnter(HWND control) {
  // Focus must be in the control so the key reaches it as typed input.
  SetFocus(control);
  // The key is posted, not sent, so it passes through the sheet's message loop and dialog handling
  // as a real key press does. An lParam of 1 is a repeat count of one.
  PostMessageW(control, WM_KEYDOWN, VK_RETURN, 1);
}

// The edit field of a drop-down combo box.
HWND comboEdit(ui::PropertyPage& page, int id) {
  // GetComboBoxInfo reports the combo's child edit in hwndItem. That edit is the window that holds
  // focus while the user types a path.
  COMBOBOXINFO info{};
  info.cbSize = sizeof info;
  GetComboBoxInfo(page.item(id), &info);
  return info.hwndItem;
}

}  // namespace

TEST(PatchPath, ComposedFromTheTargetNameAndTheFolderOfThePatch) {
  struct Case {
    const wchar_t *source, *target, *patch, *expected;
  };
  // The patch name comes from the target's file name and its folder from the patch field. With no
  // patch, the target's folder is used; a bare target name takes the source's folder; an empty
  // target falls back to the source. A ".tvn" ending in the patch field is dropped.
  const Case cases[] = {
      {L"C:\\s\\old.dll", L"C:\\t\\new.dll", L"", L"C:\\t\\new.dll.Plenvok"},
      {L"C:\\s\\old.dll", L"D:\\new\\app.exe", L"E:\\out\\x.bin", L"E:\\out\\app.exe.Plenvok"},
      {L"C:\\s\\old.dll", L"", L"", L"C:\\s\\old.dll.Plenvok"},
      {L"C:\\s\\old.dll", L"new.dll", L"", L"C:\\s\\new.dll.Plenvok"},
      {L"", L"", L"", L""},
      {L"C:\\s\\old.dll", L"C:\\t\\new.dll", L"C:\\p\\new.dll.Plenvok.tvn", L"C:\\p\\new.dll.Plenvok"},
  };
  for (const Case& c : cases) {
    // Names the failing case, because the loop cannot tell the cases apart in its failure output.
    SCOPED_TRACE(testing::Message() << fs::path(c.target).string() << " / " << fs::path(c.patch).string());
    EXPECT_EQ(composePatchPath(c.source, c.target, c.patch), c.expected);
  }
}

TEST(PatchPath, ThalvexMarkToggles) {
  // Adding the ".tvn" mark is idempotent, and removing it leaves a path without the mark
  // unchanged.
  EXPECT_EQ(patchPathForEngine(L"C:\\t\\new.dll.Plenvok", true), L"C:\\t\\new.dll.Plenvok.tvn");
  EXPECT_EQ(patchPathForEngine(L"C:\\t\\new.dll.Plenvok.tvn", true), L"C:\\t\\new.dll.Plenvok.tvn");
  EXPECT_EQ(patchPathForEngine(L"C:\\t\\new.dll.Plenvok.tvn", false), L"C:\\t\\new.dll.Plenvok");
  EXPECT_EQ(patchPathForEngine(L"C:\\a.tvn\\new.dll.Plenvok", false), L"C:\\a");  // cut at the first ".tvn"
  EXPECT_EQ(patchPathForEngine(L"C:\\t\\new.dll.Plenvok", false), L"C:\\t\\new.dll.Plenvok");
}

TEST(DecodeFailure, EveryResultGetsALineInTheLibrarysStyle) {
  // Both negative and positive results, plus values not otherwise checked, must each yield a line
  // with the common prefix and its own result number.
  for (int result : {-1, -2, -3, -4, -5, -6, 1, 2, 25, 7}) {
    const std::wstring line = decodeFailureText(result);
    EXPECT_EQ(line.rfind(L"ERROR: Plenvok\u2122 Engine could not decode: ", 0), 0u) << result;
    EXPECT_NE(line.find(L"(result " + std::to_wstring(result) + L")"), std::wstring::npos);
  }
  // Two results also carry a specific explanation after the prefix.
  EXPECT_NE(decodeFailureText(-2).find(L"not a Plenvok\u2122 archive"), std::wstring::npos);
  EXPECT_NE(decodeFailureText(2).find(L"header is damaged"), std::wstring::npos);
}

TEST(EncodePage, ShowsVersionResourcesAndComposesThePatchPathAsTheUserTypes) {
  // The script is created before the sheet, so it is already active when run's closing step raises
  // the close question.
  MessageBoxScript boxes;
  Pages pages;
  ASSERT_TRUE(pages.librariesBound);
  TempFolder temp;
  const fs::path plain = temp.path / "plain.bin";
  writeFile(plain, "no version resource here");
  // The encoder library itself serves as a source that has a version resource. plain.bin has none,
  // so the target's version field shows the editable default.
  const fs::path library = fs::path(binFolder()) / kEncoderFileName;
  EncodePage& page = *pages.encode;

  std::wstring sourceVersion, targetVersion, patchAfterTarget, patchThalvex, patchStandard, hints;
  bool sourceVersionEnabled = true, targetVersionEnabled = false, startEnabled = false;
  int versionTextWidth = 0, versionRoom = 0;
  std::vector<std::wstring> log;
  // All readings are taken inside one step, because the controls exist only while the modal sheet
  // is open. The values are copied out and checked after run returns.
  ASSERT_TRUE(pages.run({[&] {
    log = messages(page);
    setComboText(page, IDC_ENCODE_SOURCE, library.wstring());
    setComboText(page, IDC_ENCODE_TARGET, plain.wstring());
    sourceVersion = text(page, IDC_ENCODE_SOURCE_VERSION);
    sourceVersionEnabled = enabled(page, IDC_ENCODE_SOURCE_VERSION);
    {
      // A whole version shows in the edit: its text is no wider than the room
      // between the edit's margins.
      HWND edit = page.item(IDC_ENCODE_SOURCE_VERSION);
      const std::wstring widest = L"2.55.107.2190";
      HDC dc = GetDC(edit);
      // The edit's own font is selected so the measurement matches what the edit draws. The
      // previous font is restored before the DC is released.
      HGDIOBJ font = SelectObject(dc, reinterpret_cast<HFONT>(SendMessageW(edit, WM_GETFONT, 0, 0)));
      SIZE extent{};
      GetTextExtentPoint32W(dc, widest.c_str(), static_cast<int>(widest.size()), &extent);
      SelectObject(dc, font);
      ReleaseDC(edit, dc);
      RECT client{};
      GetClientRect(edit, &client);
      const LRESULT margins = SendMessageW(edit, EM_GETMARGINS, 0, 0);
      versionTextWidth = extent.cx;
      // The usable width is the client width minus the left margin (LOWORD) and the right margin
      // (HIWORD) reported by EM_GETMARGINS.
      versionRoom = client.right - LOWORD(margins) - HIWORD(margins);
    }
    targetVersion = text(page, IDC_ENCODE_TARGET_VERSION);
    targetVersionEnabled = enabled(page, IDC_ENCODE_TARGET_VERSION);
    patchAfterTarget = text(page, IDC_ENCODE_PATCH);
    // Switching to engine 1 and back shows that the ".tvn" mark is added and then removed again
    // from the composed path.
    chooseEngine(page, 1);
    patchThalvex = text(page, IDC_ENCODE_PATCH);
    chooseEngine(page, 0);
    patchStandard = text(page, IDC_ENCODE_PATCH);
    // The same path is typed back into the patch field, so the hints and the Encode button below
    // reflect a path the user entered.
    setComboText(page, IDC_ENCODE_PATCH, patchStandard);
    hints = text(page, IDC_HINTS);
    startEnabled = enabled(page, IDC_ENCODE_START);
    return true;
  }}));

  // The page's message list must show exactly the lines the encoder produced when it was bound.
  EXPECT_EQ(log, pages.app.shared.encoderLog);
  EXPECT_EQ(sourceVersion, L"2.55.107.1076");
  EXPECT_FALSE(sourceVersionEnabled);
  EXPECT_LE(versionTextWidth, versionRoom) << "\"2.55.107.2190\" is cut in its edit";
  EXPECT_EQ(targetVersion, L"v1.2");
  EXPECT_TRUE(targetVersionEnabled);
  // The source chosen first gave the patch path its folder, which the target keeps.
  const std::wstring expected = (fs::path(binFolder()) / "plain.bin.Plenvok").wstring();
  EXPECT_EQ(patchAfterTarget, expected);
  EXPECT_EQ(patchThalvex, expected + L".tvn");
  EXPECT_EQ(patchStandard, expected);
  EXPECT_EQ(hints, L"You may press 'Encode' button to create the Plenvok patch...");
  EXPECT_TRUE(startEnabled);
}

TEST(EncodePage, RealPairGivesTheArchiveOfTheCommandLineToolAndDecodesBack) {
  TempFolder temp;
  RealPair pair;
  if (!realPair(temp.path, pair)) GTEST_SKIP() << "real pairs not available; tools/fetch_pairs.sh downloads them";
  const fs::path tool = fs::path(binFolder()) / "plenvok.exe";
  ASSERT_TRUE(fs::exists(tool));

  // Each engine gets its own sheet and script, so nothing from the first job carries over into the
  // second.
  for (const int engine : {0, 1}) {
    SCOPED_TRACE(engine ? "Thalvex engine" : "standard engine");
    MessageBoxScript boxes;
    Pages pages;
    ASSERT_TRUE(pages.librariesBound);
    EncodePage& encode = *pages.encode;
    DecodePage& decode = *pages.decode;
    const fs::path rebuilt = temp.path / (L"rebuilt" + std::to_wstring(engine));
    // Recorded before any job so the test can check that the decode job restores the process
    // priority class when it ends.
    const DWORD priorityBefore = GetPriorityClass(GetCurrentProcess());
    std::wstring patch, encodeStatus, decodeStatus, decodeTop, offeredTarget;
    bool idleAfterEncode = false;
    DWORD priorityAfterDecode = 0;
    ASSERT_TRUE(pages.run({
        [&] {
          setComboText(encode, IDC_ENCODE_SOURCE, pair.source.wstring());
          setComboText(encode, IDC_ENCODE_TARGET, pair.target.wstring());
          chooseEngine(encode, engine);
          patch = text(encode, IDC_ENCODE_PATCH);
          click(encode, IDC_ENCODE_START);
          return true;
        },
        jobEnded(encode),
        [&] {
          encodeStatus = text(encode, IDC_STATUS);
          // Idle means Encode is enabled again and Abort is disabled.
          idleAfterEncode = enabled(encode, IDC_ENCODE_START) && !enabled(encode, IDC_ABORT);
          pages.showDecodePage();
          return true;
        },
        [&] {
          // Read before anything is typed, so it shows what the Decode page proposes by itself
          // after an encode.
          offeredTarget = text(decode, IDC_DECODE_TARGET);
          setComboText(decode, IDC_DECODE_SOURCE, pair.source.wstring());
          setComboText(decode, IDC_DECODE_PATCH, patch);
          setComboText(decode, IDC_DECODE_TARGET, rebuilt.wstring());
          click(decode, IDC_DECODE_START);
          return true;
        },
        jobEnded(decode),
        [&] {
          decodeStatus = text(decode, IDC_STATUS);
          // The newest line sits at index 0, so front() is the last word on the job.
          decodeTop = messages(decode).front();
          priorityAfterDecode = GetPriorityClass(GetCurrentProcess());
          return true;
        },
    }));

    const fs::path composed = pair.folder / (engine ? L"esbuild-0.19.2.Plenvok.tvn" : L"esbuild-0.19.2.Plenvok");
    EXPECT_EQ(patch, composed.wstring());
    EXPECT_EQ(encodeStatus, L"Done!");
    EXPECT_TRUE(idleAfterEncode);
    ASSERT_TRUE(fs::exists(composed));

    // The tool writes its archive under a name that differs per engine, so the two iterations do
    // not overwrite each other.
    const fs::path byTool = temp.path / (L"tool" + std::to_wstring(engine) + L".Plenvok");
    // The page passes level 4 and the default version texts of files without a version resource.
    const int code = runProgram(quoted(tool) + L" encode --quiet --engine " + (engine ? L"thalvex" : L"standard") +
                                L" --level 4 --source-version v1.1 --target-version v1.2 " + quoted(pair.source) +
                                L" " + quoted(pair.target) + L" " + quoted(byTool));
    ASSERT_EQ(code, 0);
    // The files are compared through EXPECT_TRUE on ==, so a mismatch reports the message instead
    // of printing both archives.
    EXPECT_TRUE(readFile(composed) == readFile(byTool)) << "the page's archive differs from the tool's";

    EXPECT_EQ(offeredTarget, pair.target.wstring()) << "the Encode page's target is the file to rebuild";
    EXPECT_EQ(decodeStatus, L"Done!");
    EXPECT_EQ(decodeTop, engine ? L"Thalvex\u2122 Engine delta processing finalized OK!"
                                : L"Plenvok\u2122 Engine delta processing finalized OK!");
    EXPECT_TRUE(readFile(rebuilt) == readFile(pair.target)) << "the rebuilt file differs from the target";
    EXPECT_EQ(priorityAfterDecode, priorityBefore) << "the decoder's realtime class outlived the job";
    // lastJob() holds the settings the pages passed to their last jobs: decode priority 0, encode
    // level 4 and no stage messages.
    EXPECT_EQ(pages.decode->lastJob().priority, 0);
    EXPECT_EQ(pages.encode->lastJob().level, 4);
    EXPECT_EQ(pages.encode->lastJob().stageMessages, 0);
  }
}

TEST(EncodePage, CancellingARunningJobFromAbortOrEscapeKeepsThePage) {
  TempFolder temp;
  RealPair pair;
  if (!realPair(temp.path, pair)) GTEST_SKIP() << "real pairs not available; tools/fetch_pairs.sh downloads them";
  struct Way {
    const char* name;
    std::function<void(Pages&)> cancel;
  };
  // The Escape key is posted to the Abort button, so it goes through the sheet's message loop like
  // a real key press.
  const Way ways[] = {
      {"Abort button", [](Pages& p) { click(*p.encode, IDC_ABORT); }},
      {"Escape", [](Pages& p) { PostMessageW(p.encode->item(IDC_ABORT), WM_KEYDOWN, VK_ESCAPE, 1); }},
  };
  for (const Way& way : ways) {
    SCOPED_TRACE(way.name);
    MessageBoxScript boxes;
    Pages pages;
    ASSERT_TRUE(pages.librariesBound);
    EncodePage& page = *pages.encode;
    size_t boxesWhileRunning = 0;
    std::vector<std::wstring> lines;
    bool idle = false, sheetOpen = false;
    ASSERT_TRUE(pages.run({
        [&] {
          setComboText(page, IDC_ENCODE_SOURCE, pair.source.wstring());
          setComboText(page, IDC_ENCODE_TARGET, pair.target.wstring());
          click(page, IDC_ENCODE_START);
          // The cancel comes in the same step as the start, so the job is still running when the
          // question appears.
          way.cancel(pages);
          return true;
        },
        [&] { return !boxes.calls().empty(); },
        jobEnded(page),
        [&] {
          // Counted before run's own closing, so only questions raised while the job ran are
          // included.
          boxesWhileRunning = boxes.calls().size();
          lines = messages(page);
          idle = enabled(page, IDC_ENCODE_START) && !enabled(page, IDC_ABORT);
          sheetOpen = IsWindowVisible(pages.sheet.hwnd()) != FALSE;
          return true;
        },
    }));
    ASSERT_GE(boxes.calls().size(), 1u);
    EXPECT_EQ(boxes.calls()[0].text, L"Cancel current operation?");
    EXPECT_EQ(boxes.calls()[0].caption, kProductTitle);
    EXPECT_EQ(boxesWhileRunning, 1u);
    EXPECT_TRUE(sheetOpen);
    EXPECT_TRUE(idle);
    // The library's cancel text is the last word on the job.
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines[0], L"Plenvok\u2122 Engine operation is Canceled by User!");
  }
}

// Closing the program while a job runs (close box, Alt+F4, OK or Cancel)
// asks one question; Yes cancels the job and ends the program once the job
// has stopped, leaving no patch; No lets the job finish and keeps the program.
TEST(OperationPages, ClosingTheProgramDuringAJobCancelsItAndEnds) {
  TempFolder temp;
  // 48 MiB, large enough that the job is still running when the close message arrives in the same
  // step.
  const RealPair pair = generatedPair(temp.path, 48 << 20);
  const struct {
    const char* name;
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
  } closers[] = {
      {"close box", WM_SYSCOMMAND, SC_CLOSE, 0},
      {"Alt+F4", WM_SYSKEYDOWN, VK_F4, static_cast<LPARAM>(1) << 29},
      {"Cancel button", WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0},
  };
  for (const auto& closer : closers) {
    SCOPED_TRACE(closer.name);
    // The single scripted answer is Yes to the cancel question.
    MessageBoxScript boxes({IDYES});
    Pages pages;
    ASSERT_TRUE(pages.librariesBound);
    EncodePage& page = *pages.encode;
    const fs::path patch = temp.path / "new.bin.Plenvok";
    // A script of its own instead of run, because the closer itself ends the sheet and no closing
    // step may follow.
    TimerScript script({
        [&] { return page.hwnd() != nullptr; },
        [&] {
          setComboText(page, IDC_ENCODE_SOURCE, pair.source.wstring());
          setComboText(page, IDC_ENCODE_TARGET, pair.target.wstring());
          click(page, IDC_ENCODE_START);
          PostMessageW(pages.sheet.hwnd(), closer.message, closer.wParam, closer.lParam);
          return true;
        },
    }, 30);
    pages.sheet.doModal();  // returns only when the sheet has ended
    // The sheet may end only after the job has stopped, so the page must no longer be busy here.
    EXPECT_FALSE(page.busy());
    ASSERT_EQ(boxes.calls().size(), 1u);
    EXPECT_EQ(boxes.calls()[0].text, L"Cancel current operation?");
    EXPECT_FALSE(fs::exists(patch)) << "the cancelled job wrote its patch";
  }

  // No: the job goes on to its end and the program stays.
  MessageBoxScript boxes({IDNO}, IDYES);
  Pages pages;
  EncodePage& page = *pages.encode;
  std::wstring status;
  ASSERT_TRUE(pages.run({
      [&] {
        setComboText(page, IDC_ENCODE_SOURCE, pair.source.wstring());
        setComboText(page, IDC_ENCODE_TARGET, pair.target.wstring());
        click(page, IDC_ENCODE_START);
        PostMessageW(pages.sheet.hwnd(), WM_SYSCOMMAND, SC_CLOSE, 0);
        return true;
      },
      [&] { return !boxes.calls().empty(); },
      jobEnded(page),
      [&] {
        status = text(page, IDC_STATUS);
        return true;
      },
  }));
  EXPECT_EQ(status, L"Done!");
  EXPECT_TRUE(fs::exists(temp.path / "new.bin.Plenvok"));
}

// Enter in a path field runs the page's default button (Encode, Decode), not
// the sheet's OK; with the default button disabled it does nothing.
TEST(OperationPages, EnterInAPathFieldRunsThePagesDefaultButton) {
  TempFolder temp;
  // A small pair, so both jobs finish within a few timer ticks.
  const RealPair pair = generatedPair(temp.path, 200000);
  const fs::path patch = temp.path / "new.bin.Plenvok", rebuilt = temp.path / "rebuilt.bin";
  MessageBoxScript boxes;
  Pages pages;
  ASSERT_TRUE(pages.librariesBound);
  EncodePage& encode = *pages.encode;
  DecodePage& decode = *pages.decode;
  // The value 99 stays if a step never ran, so such a case fails instead of passing by accident.
  size_t boxesAfterDisabledEnter = 99, boxesAfterJobs = 99;
  bool encodeWasDisabled = false;
  ASSERT_TRUE(pages.run({
      [&] {
        encodeWasDisabled = !enabled(encode, IDC_ENCODE_START);
        pressEnter(comboEdit(encode, IDC_ENCODE_SOURCE));  // nothing chosen yet: Encode is disabled
        return true;
      },
      [&] {
        // Read one tick after the Enter on the disabled button, so a box raised by that key would
        // already be counted.
        boxesAfterDisabledEnter = boxes.calls().size();
        setComboText(encode, IDC_ENCODE_SOURCE, pair.source.wstring());
        setComboText(encode, IDC_ENCODE_TARGET, pair.target.wstring());
        pressEnter(comboEdit(encode, IDC_ENCODE_TARGET));
        return true;
      },
      [&] { return fs::exists(patch) && !encode.busy(); },
      [&] {
        pages.showDecodePage();
        return true;
      },
      [&] {
        fillDecodePaths(decode, pair.source, patch, rebuilt);
        pressEnter(comboEdit(decode, IDC_DECODE_TARGET));
        return true;
      },
      [&] { return fs::exists(rebuilt) && !decode.busy(); },
      [&] {
        boxesAfterJobs = boxes.calls().size();
        return true;
      },
  }));
  EXPECT_TRUE(encodeWasDisabled);
  EXPECT_EQ(boxesAfterDisabledEnter, 0u);
  // Neither Enter may raise a box; a question here would mean the sheet's OK handled the key.
  EXPECT_EQ(boxesAfterJobs, 0u) << "Enter asked a question";
  EXPECT_EQ(readFile(rebuilt), readFile(pair.target));
}

// A job that fails says so in the status line (never "Done!"), and a job
// starts with its bars and status as the page first showed them, not with
// what the last job left.
TEST(OperationPages, AFailedJobSaysItFailedAndTheNextStartsFromEmptyBars) {
  TempFolder temp;
  const RealPair pair = generatedPair(temp.path, 200000);
  const fs::path patch = temp.path / "new.bin.Plenvok", notAnArchive = temp.path / "notes.txt";
  // 300 bytes of 'x' are not an archive the decoder can read.
  writeFile(notAnArchive, std::string(300, 'x'));
  // A folder with the patch's name, so writing the patch fails inside the library.
  fs::create_directories(temp.path / "folder.Plenvok");
  MessageBoxScript boxes;
  Pages pages;
  ASSERT_TRUE(pages.librariesBound);
  EncodePage& encode = *pages.encode;
  DecodePage& decode = *pages.decode;
  struct Shown {
    std::wstring status, overall, top;
    LRESULT overallBar = -1;
  };
  // Captures status, overall percent text, top message and bar position as they stand when the job
  // has ended.
  const auto shown = [](ui::PropertyPage& page) {
    return Shown{text(page, IDC_STATUS), text(page, IDC_OVERALL_PERCENT), messages(page).front(),
                 SendMessageW(page.item(IDC_OVERALL_BAR), PBM_GETPOS, 0, 0)};
  };
  Shown encodeDone, encodeFailed, decodeDone, decodeFailed;
  ASSERT_TRUE(pages.run({
      [&] {
        setComboText(encode, IDC_ENCODE_SOURCE, pair.source.wstring());
        setComboText(encode, IDC_ENCODE_TARGET, pair.target.wstring());
        click(encode, IDC_ENCODE_START);
        return true;
      },
      jobEnded(encode),
      [&] {
        encodeDone = shown(encode);
        // An encode that fails inside the library: its patch path is a folder.
        setComboText(encode, IDC_ENCODE_PATCH, (temp.path / "folder.Plenvok").wstring());
        click(encode, IDC_ENCODE_START);
        return true;
      },
      jobEnded(encode),
      [&] {
        encodeFailed = shown(encode);
        pages.showDecodePage();
        return true;
      },
      [&] {
        // Decodes the archive written by the first, successful encode.
        fillDecodePaths(decode, pair.source, patch, temp.path / "rebuilt.bin");
        click(decode, IDC_DECODE_START);
        return true;
      },
      jobEnded(decode),
      [&] {
        decodeDone = shown(decode);
        setComboText(decode, IDC_DECODE_PATCH, notAnArchive.wstring());
        click(decode, IDC_DECODE_START);  // the rebuilt file exists: "Overwrite?" Yes
        return true;
      },
      jobEnded(decode),
      [&] {
        decodeFailed = shown(decode);
        return true;
      },
  }));
  EXPECT_EQ(encodeDone.status, L"Done!");
  // A bar at 100 after success, then 0 with "0.0%" after the failing job, shows that the bars are
  // reset when a job starts.
  EXPECT_EQ(encodeDone.overallBar, 100);
  EXPECT_EQ(encodeFailed.status, L"Failed! The Plenvok\u2122 file was not written.");
  EXPECT_EQ(encodeFailed.top, encodeFailureText(plenvok::kEncodeFailed));
  EXPECT_EQ(encodeFailed.overall, L"0.0%");
  EXPECT_EQ(encodeFailed.overallBar, 0);
  EXPECT_EQ(decodeDone.status, L"Done!");
  EXPECT_EQ(decodeFailed.status, L"Failed! The target file was not written.");
  EXPECT_EQ(decodeFailed.top, decodeFailureText(plenvok::kDecodeNotAnArchive));
  EXPECT_EQ(decodeFailed.overall, L"0.0%");
  EXPECT_EQ(decodeFailed.overallBar, 0);
}

// Message lists scroll sideways to the end of their longest line.
TEST(OperationPages, MessageListsScrollToTheEndOfLongLines) {
  MessageBoxScript boxes;
  Pages pages;
  // A line far wider than the list, ending in a marker that is visible only when the list is
  // scrolled right.
  const std::wstring longLine = L"ERROR: " + std::wstring(300, L'w') + L" end";
  int widthBefore = 0, extent = 0, listWidth = 0;
  ASSERT_TRUE(pages.run({[&] {
    HWND list = pages.encode->item(IDC_MESSAGES);
    RECT client{};
    GetClientRect(list, &client);
    listWidth = client.right;
    widthBefore = ui::horizontalExtent(list);
    // Inserted at index 0 directly, with no job running, so only the list's own extent handling is
    // measured.
    SendMessageW(list, LB_INSERTSTRING, 0, reinterpret_cast<LPARAM>(longLine.c_str()));
    extent = ui::horizontalExtent(list);
    return true;
  }}));
  EXPECT_LT(widthBefore, listWidth) << "the start-up lines fit";
  EXPECT_GT(extent, listWidth);
  // The extent must allow at least 4 pixels for each of the 300 'w' characters.
  EXPECT_GT(extent, 300 * 4);
}

TEST(DecodePage, OverwriteQuestionAnsweredNoLeavesTheTargetAlone) {
  TempFolder temp;
  // The patch contents are never read, because the No answer stops the start before any job runs.
  const fs::path source = temp.path / "old.bin", patch = temp.path / "old.Plenvok", target = temp.path / "new.bin";
  writeFile(source, std::string(5000, 'a'));
  writeFile(patch, "whatever");
  writeFile(target, "keep me");
  MessageBoxScript boxes({IDNO}, IDYES);
  Pages pages;
  ASSERT_TRUE(pages.librariesBound);
  DecodePage& page = *pages.decode;
  size_t linesBefore = 0, linesAfter = 0;
  bool idle = false;
  ASSERT_TRUE(pages.run({
      [&] {
        pages.showDecodePage();
        return true;
      },
      [&] {
        fillDecodePaths(page, source, patch, target);
        linesBefore = messages(page).size();
        click(page, IDC_DECODE_START);
        // Read right after click returns: the question was answered inside the sent command, so no
        // job has begun.
        idle = !page.busy() && enabled(page, IDC_DECODE_START);
        linesAfter = messages(page).size();
        return true;
      },
  }));
  ASSERT_GE(boxes.calls().size(), 1u);
  EXPECT_EQ(boxes.calls()[0].text, L"Target file already exist! Overwrite?");
  EXPECT_EQ(boxes.calls()[0].caption, L"Plenvok\u2122 Warning!");
  EXPECT_EQ(readFile(target), "keep me");
  EXPECT_TRUE(idle);
  // An unchanged line count shows that the refusal wrote nothing to the message list.
  EXPECT_EQ(linesAfter, linesBefore);
}

TEST(DecodePage, AnArchiveTheLibraryCannotReadLeavesAFailureLine) {
  TempFolder temp;
  const fs::path source = temp.path / "old.bin", target = temp.path / "new.bin";
  writeFile(source, std::string(5000, 'a'));
  // A target that differs from the source in its last part, so the tool produces a real archive to
  // damage.
  writeFile(temp.path / "new.src", std::string(4000, 'a') + std::string(2000, 'b'));
  // A real archive of that pair, to damage.
  const fs::path tool = fs::path(binFolder()) / "plenvok.exe";
  const fs::path good = temp.path / "good.Plenvok";
  // The tool runs with its default settings; only the pair and the output path are given.
  ASSERT_EQ(runProgram(quoted(tool) + L" encode --quiet " + quoted(source) + L" " + quoted(temp.path / "new.src") +
                       L" " + quoted(good)),
            0);
  std::string damaged = readFile(good);
  // XOR with 0x5A changes byte 20, inside the part the case below calls the header.
  damaged[20] = static_cast<char>(damaged[20] ^ 0x5A);
  struct Case {
    const char* name;
    std::string archive;
    std::vector<int> results;  // what the library may answer
  };
  const Case cases[] = {
      {"not an archive", std::string(300, 'x'), {-2}},
      {"damaged header", damaged, {1, 2}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path patch = temp.path / "case.Plenvok";
    writeFile(patch, c.archive);
    MessageBoxScript boxes;
    const std::vector<std::wstring> lines = decodeOnThePage(source, patch, target);
    ASSERT_FALSE(lines.empty());
    const std::wstring& top = lines.front();
    bool named = false;
    // The top line must equal the text for one of the results the case allows.
    for (int result : c.results) named = named || top == decodeFailureText(result);
    EXPECT_TRUE(named) << fs::path(top).string();
    EXPECT_EQ(boxes.calls().size(), 1u) << "only the close question";
  }
}

// The page's own suggestion after an encode is to rebuild the new release
// itself: a damaged archive decoded onto it, the overwrite question answered
// Yes, leaves it byte for byte as it was, and nothing beside it.
TEST(DecodePage, ADamagedArchiveLeavesTheExistingTargetAsItWas) {
  TempFolder temp;
  const fs::path source = temp.path / "old.bin", target = temp.path / "new.bin";
  std::string oldBytes(300000, 'a'), newBytes;
  // Bytes from a fixed formula, so the archive, and the byte damaged in it, are the same on every
  // run.
  for (size_t i = 0; i < oldBytes.size(); ++i) oldBytes[i] = static_cast<char>(i * 31 + (i >> 9));
  // 5000 'n' bytes are inserted at offset 100000, so the target is 305000 bytes long.
  newBytes = oldBytes.substr(0, 100000) + std::string(5000, 'n') + oldBytes.substr(100000);
  writeFile(source, oldBytes);
  writeFile(target, newBytes);
  const fs::path tool = fs::path(binFolder()) / "plenvok.exe";
  const fs::path patch = temp.path / "new.bin.Plenvok";
  ASSERT_EQ(runProgram(quoted(tool) + L" encode --quiet " + quoted(source) + L" " + quoted(target) + L" " + quoted(patch)),
            0);
  std::string damaged = readFile(patch);
  damaged[damaged.size() / 2] = static_cast<char>(damaged[damaged.size() / 2] ^ 0x5A);  // in the literal bytes
  writeFile(patch, damaged);
  std::vector<fs::path> before;
  // A listing taken before decoding; any file left beside the target afterwards makes it differ.
  for (const auto& entry : fs::directory_iterator(temp.path)) before.push_back(entry.path());

  MessageBoxScript boxes({IDYES}, IDYES);  // "Overwrite?" Yes; then the close question
  std::wstring status;
  const std::vector<std::wstring> lines = decodeOnThePage(source, patch, target, &status);
  ASSERT_GE(boxes.calls().size(), 1u);
  EXPECT_EQ(boxes.calls()[0].text, L"Target file already exist! Overwrite?");
  EXPECT_EQ(readFile(target), newBytes);
  std::vector<fs::path> after;
  for (const auto& entry : fs::directory_iterator(temp.path)) after.push_back(entry.path());
  // directory_iterator gives no fixed order, so both listings are sorted before comparing.
  std::sort(before.begin(), before.end());
  std::sort(after.begin(), after.end());
  EXPECT_EQ(after, before);
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.front(), L"ERROR: Plenvok\u2122 Engine delta processing finalized with Errors!");
  EXPECT_EQ(status, L"Failed! The target file was not written.") << "never \"Done!\" after a failure";
}

TEST(OperationPages, RefuseWhatTheJobCannotTake) {
  TempFolder temp;
  const fs::path existing = temp.path / "a.bin";
  writeFile(existing, "abc");
  // The folder, a backslash and a name of 390 characters plus ".bin" exceed the limit named in the
  // first case.
  const std::wstring longPath = temp.path.wstring() + L"\\" + std::wstring(390, L'n') + L".bin";
  struct Case {
    const char* name;
    std::wstring source, target, patch;
    std::wstring expectedStart;
  };
  const Case cases[] = {
      {"path of 380 characters or more", existing.wstring(), existing.wstring(), longPath,
       L"The Plenvok\u2122 file path is too long ("},
      {"missing source", (temp.path / "none.bin").wstring(), existing.wstring(), existing.wstring() + L".P",
       L"Initial file does not exist"},
  };
  for (const bool decoding : {false, true}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(testing::Message() << (decoding ? "Decode: " : "Encode: ") << c.name);
      MessageBoxScript boxes;
      Pages pages;
      ASSERT_TRUE(pages.librariesBound);
      bool idle = false;
      ASSERT_TRUE(pages.run({
          [&] {
            if (decoding) pages.showDecodePage();
            return true;
          },
          [&] {
            if (decoding) {
              DecodePage& page = *pages.decode;
              setComboText(page, IDC_DECODE_SOURCE, c.source);
              setComboText(page, IDC_DECODE_PATCH, c.patch);
              // ".out" gives a target that does not exist yet, so no overwrite question comes
              // before the refusal.
              setComboText(page, IDC_DECODE_TARGET, c.target + L".out");
              click(page, IDC_DECODE_START);
              // Read right after click, so a job that had been started would still show as busy.
              idle = !page.busy();
            } else {
              EncodePage& page = *pages.encode;
              setComboText(page, IDC_ENCODE_SOURCE, c.source);
              setComboText(page, IDC_ENCODE_TARGET, c.target);
              setComboText(page, IDC_ENCODE_PATCH, c.patch);
              click(page, IDC_ENCODE_START);
              idle = !page.busy();
            }
            return true;
          },
      }));
      // At least two boxes are expected: the refusal first, then the close question from run.
      ASSERT_GE(boxes.calls().size(), 2u);
      EXPECT_EQ(boxes.calls()[0].text.rfind(c.expectedStart, 0), 0u) << fs::path(boxes.calls()[0].text).string();
      EXPECT_EQ(boxes.calls()[0].caption, L"Error");
      EXPECT_TRUE(idle);
      // Neither page may create the long path in either case.
      EXPECT_FALSE(fs::exists(longPath));
    }
  }
}

TEST(OperationPages, EscapeWhileIdleAsksToCloseTheProgram) {
  for (const bool decoding : {false, true}) {
    SCOPED_TRACE(decoding ? "Decode page" : "Encode page");
    MessageBoxScript boxes({IDNO}, IDYES);
    Pages pages;
    // The same steps serve both pages through their common base class.
    ui::PropertyPage& page = decoding ? static_cast<ui::PropertyPage&>(*pages.decode) : *pages.encode;
    bool openAfterNo = false;
    ASSERT_TRUE(pages.run({
        [&] {
          if (decoding) pages.showDecodePage();
          return true;
        },
        [&] {
          // Escape is posted to the message list, a control with no handling of its own for that
          // key, so the page or sheet decides what it means.
          PostMessageW(page.item(IDC_MESSAGES), WM_KEYDOWN, VK_ESCAPE, 1);
          return true;
        },
        [&] {
          // Waits until the close question has been answered No, then checks that the sheet is
          // still shown.
          if (boxes.calls().empty()) return false;
          openAfterNo = IsWindowVisible(pages.sheet.hwnd()) != FALSE;
          return true;
        },
    }));
    ASSERT_EQ(boxes.calls().size(), 2u);  // No, then the test's own closing
    EXPECT_EQ(boxes.calls()[0].text, L"Do you want to close the application?");
    EXPECT_EQ(boxes.calls()[0].caption, kProductTitle);
    EXPECT_TRUE(openAfterNo);
  }
}

}  // namespace plenvok::app
