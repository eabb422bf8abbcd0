// Application: the desktop program's application object. run() is the
// program's whole life: start-up splash, registry root, the main property
// sheet with its pages, binding of the encoder and decoder libraries, and the
// sheet's modal loop. The object also holds what the pages share: the bound
// library entries, the target path last used and the two start-up logs.
#pragma once
#include <windows.h>

#include <atomic>
#include <string>
#include <vector>

#include "common/plenvok_shared.h"
#include "library_entries.h"
#include "ui/tool_tip.h"

namespace plenvok::app {

class SplashWindow;

inline constexpr wchar_t kCompanyName[] = L"Kestrawn";
inline constexpr wchar_t kProductTitle[] = L"Plenvok\u2122 v" PLENVOK_PRODUCT_VERSION_TEXT;
inline constexpr wchar_t kSheetCaption[] = L"Plenvok\u2122 Binary Delta Patcher " PLENVOK_VERSION_SHORT_TEXT;
inline constexpr UINT kHelpCommand = 57670;

class Application {
 public:
  Application();
  Application(const Application&) = delete;
  Application& operator=(const Application&) = delete;

  // Runs the program; returns FALSE so that the process ends with the sheet.
  BOOL run();

  // Load a library and resolve its five entries; 1 when all were found.
  int bindEncoder();
  int bindDecoder();

  // Body of the splash thread; returns 1.
  int runStartupSplash();

  // The Help command: opens the help file next to the program, at the topic of
  // the page built from the given dialog resource (its first topic for 0).
  void onHelp(int pageTemplateId = 0);

  void publishTargetPath(const std::wstring& text);

  // The sheet's window while it runs, else null.
  HWND mainWindow() const { return mainWindow_.load(); }

  SplashWindow* splashWindow = nullptr;
  ui::ToolTipParams toolTipParams;
  // The bound library entries, handed to the pages.
  LibraryEntries libraries;
  std::wstring lastTargetPath;
  std::vector<std::wstring> decoderLog;
  std::vector<std::wstring> encoderLog;

  // The Help file: the program's path with the extension ".chm".
  std::wstring helpFilePath;
  // File names of the libraries; tests point them at stand-ins.
  std::wstring encoderFileName = kEncoderFileName;
  std::wstring decoderFileName = kDecoderFileName;

 private:
  static DWORD WINAPI splashThreadMain(void* app);
  void pumpSplashMessages(DWORD milliseconds);
  void showSplashText(const wchar_t* text);

  std::atomic<HWND> mainWindow_{nullptr};
  // Set by the splash thread after its last log line, so that binding (the
  // other writer of encoderLog) never runs at the same time.
  HANDLE splashTextsDone_ = nullptr;
};

// The program's one application object.
extern Application theApp;

}  // namespace plenvok::app
