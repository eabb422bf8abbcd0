// Application: the desktop program's application object. run() is the
// program's whole life: start-up splash, registry root, the main property
// sheet with its pages, binding of the encoder and decoder libraries, and the
// sheet's modal loop. The object also holds what the pages share (SharedState).
#pragma once
#include <windows.h>

#include <atomic>
#include <string>
#include <vector>

#include "library_entries.h"
#include "product_names.h"
#include "shared_state.h"

namespace plenvok::app {

class SplashWindow;

// The command the sheet sends for Help (F1 and the Help button).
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

  // The sheet's window while it runs, else null.
  HWND mainWindow() const { return mainWindow_.load(); }

  SplashWindow* splashWindow = nullptr;
  // The bound library entries and the start-up's logs, handed to the pages.
  SharedState shared;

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
  // other writer of the encoder's log) never runs at the same time.
  HANDLE splashTextsDone_ = nullptr;
};

// The program's one application object.
extern Application theApp;

}  // namespace plenvok::app
