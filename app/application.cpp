/*
 * Runs the desktop program from start to end. A splash thread shows start-up texts while the main
 * thread builds the property sheet and its pages. Once the splash thread signals that its last
 * text is written, the main thread loads the encoder and decoder libraries and stores their
 * resolved entries in the shared state the pages hold. It then runs the sheet modally. Each entry
 * is resolved through a small binding that writes the address into its typed slot. The splash
 * texts and the encoder binding both append to the encoder log, so binding waits on the splash
 * thread's event.
 */
#include "application.h"

#include <commctrl.h>
#include <objbase.h>

#include <functional>
#include <initializer_list>
#include <memory>

#include "pages/about_page.h"
#include "pages/acknowledgements_page.h"
#include "pages/decode_page.h"
#include "pages/encode_page.h"
#include "pages/installer_page.h"
#include "main_sheet.h"
#include "library_exports.h"
#include "help_topics.h"
#include "res/resource.h"
#include "splash_window.h"
#include "ui/dialog_controls.h"
#include "ui/help_viewer.h"
#include "ui/message_box.h"
#include "ui/profile.h"

namespace plenvok::app {

// The object main calls run() on.
Application theApp;

namespace {

namespace exported = plenvok::exported;

// Returns the system's wording for a Win32 error code. It returns empty for 0 or when
// FormatMessageW yields nothing. The buffer FormatMessageW allocates is always released with
// LocalFree.
std::wstring systemErrorText(DWORD code) {
  if (code == 0) return {};
  wchar_t* buffer = nullptr;
  const DWORD length = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code,
      MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT), reinterpret_cast<LPWSTR>(&buffer), 0, nullptr);
  std::wstring text = length && buffer ? std::wstring(buffer, length) : std::wstring();
  if (buffer) LocalFree(buffer);
  return text;
}

struct BindingTexts {
  const wchar_t* notFound;       // log line when the library does not load
  const wchar_t* loaded;         // log line when it loaded
  const wchar_t* found;          // log line per resolved entry
  const wchar_t* fatal;          // message box when an entry is missing
  const wchar_t* exportMissing;  // log line when an entry is missing
};

// One entry to resolve: its exported name and the slot its address goes to.
struct EntryBinding {
  const char* exportedName;
  std::function<void(FARPROC)> assign;
};

// The lambda captures the slot by reference, so the slot must outlive the bindLibrary call. The
// FARPROC is cast through void* to the slot's own pointer type.
template <class Entry>
EntryBinding entry(Entry& slot, const char* exportedName) {
  return {exportedName, [&slot](FARPROC address) { slot = reinterpret_cast<Entry>(reinterpret_cast<void*>(address)); }};
}

// Loads a library and resolves its entries in order, stopping at the first
// missing one; the entries found before it stay set.
int bindLibrary(const std::wstring& fileName, HMODULE& module, std::initializer_list<EntryBinding> entries,
                std::vector<std::wstring>& log, const BindingTexts& texts) {
  // The program's folder and the system folders only: never the current directory.
  module = LoadLibraryExW(fileName.c_str(), nullptr, LOAD_LIBRARY_SEARCH_DEFAULT_DIRS);
  // On a load failure no slot is touched, so every entry stays at its initial null. The user sees
  // the file name followed by the system's reason.
  if (!module) {
    const std::wstring message = fileName + L" - not found or loading error! \n" + systemErrorText(GetLastError());
    ui::showMessageBox(nullptr, message.c_str(), L"Error", MB_OK);
    log.push_back(texts.notFound);
    return 0;
  }
  log.push_back(texts.loaded);
  // Entries resolve in list order. For example, if the third of five is missing, the first two
  // slots are set and the last three stay null. The log then reads: loaded, found, found, export
  // missing.
  for (const EntryBinding& binding : entries) {
    FARPROC address = GetProcAddress(module, binding.exportedName);
    if (!address) {
      ui::showMessageBox(nullptr, texts.fatal, L"Error", MB_OK);
      log.push_back(texts.exportMissing);
      return 0;
    }
    binding.assign(address);
    log.push_back(texts.found);
  }
  return 1;
}

}  // namespace

Application::Application() = default;

// The entries in the order the program binds them; the exported names come
// from the libraries' module-definition files (library_exports.h).
int Application::bindEncoder() {
  static const BindingTexts texts{
      L"Plenvok\u2122 Encode Dll not found!", L"Successfully loaded Encode DLL library",
      L"Successfully found Encode DLL Proc address", L"FATAL ERROR: Exported Encode Dll export not found",
      L"Plenvok\u2122 Encode Dll export not found!"};
  // The result goes to shared.encoderLog, which the splash thread also writes; run() therefore
  // calls this only after the splash event.
  return bindLibrary(encoderFileName, shared.libraries.encoderModule,
                     {entry(shared.libraries.encodeMain, exported::PlenvokEncodeMain),
                      entry(shared.libraries.encodeMakeSfx, exported::PlenvokEncodeMakeSfx),
                      entry(shared.libraries.encodeGetVersions, exported::PlenvokEncodeGetVersions),
                      entry(shared.libraries.encodeGetStringFromId, exported::PlenvokEncodeGetStringFromId),
                      entry(shared.libraries.encodeIs32or64BitRunning, exported::PlenvokEncodeIs32bitOr64bitRunning)},
                     shared.encoderLog, texts);
}

// Same pattern as the encoder, but the header query is bound first and the lines go to decoderLog,
// which the splash thread never writes.
int Application::bindDecoder() {
  static const BindingTexts texts{
      L"Plenvok\u2122 Decode Dll not found!", L"Successfully loaded Decode DLL library",
      L"Successfully found Decode DLL Proc address", L"FATAL ERROR: Exported Decode Dll export not found",
      L"Plenvok\u2122 Decode Dll export not found!"};
  return bindLibrary(decoderFileName, shared.libraries.decoderModule,
                     {entry(shared.libraries.queryPatchHeader, exported::PlenvokDecodeReadHeader),
                      entry(shared.libraries.decodeMain, exported::PlenvokDecodeMain),
                      entry(shared.libraries.decodeGetVersions, exported::PlenvokDecodeGetVersions),
                      entry(shared.libraries.decodeGetStringFromId, exported::PlenvokDecodeGetStringFromId),
                      entry(shared.libraries.decodeIs32or64BitRunning, exported::PlenvokDecodeIs32bitOr64bitRunning)},
                     shared.decoderLog, texts);
}

// Waits while keeping the splash window painted and responsive.
void Application::pumpSplashMessages(DWORD milliseconds) {
  // The deadline uses the 64-bit tick count, so it does not wrap. Each pass drains the queue, then
  // sleeps until input arrives or the deadline passes. For example, with 400 ms and a message at
  // 150 ms, the loop wakes, dispatches it and waits the remaining 250 ms.
  const ULONGLONG deadline = GetTickCount64() + milliseconds;
  for (;;) {
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
      // splashWindow is re-checked for every message because dispatching can destroy the window,
      // and onDestroyed then nulls the pointer.
      if (splashWindow && splashWindow->preTranslateMessage(message)) continue;
      TranslateMessage(&message);
      DispatchMessageW(&message);
    }
    const ULONGLONG now = GetTickCount64();
    if (now >= deadline) return;
    MsgWaitForMultipleObjects(0, nullptr, FALSE, static_cast<DWORD>(deadline - now), QS_ALLINPUT);
  }
}

// Each text is also appended to the encoder log, which is why binding must wait for the splash
// thread.
void Application::showSplashText(const wchar_t* text) {
  if (splashWindow) splashWindow->setText(text);
  shared.encoderLog.push_back(text);
}

int Application::runStartupSplash() {
  // The guard sets the event on every return path, including a failed window creation, so the main
  // thread's wait always ends.
  struct SignalOnExit {
    HANDLE event;
    ~SignalOnExit() {
      if (event) SetEvent(event);
    }
  } signal{splashTextsDone_};

  if (!splashWindow) {
    splashWindow = new SplashWindow;
    if (!splashWindow->create(mainWindow())) {
      delete splashWindow;
      splashWindow = nullptr;
      return 1;
    }
    // The window may also close itself (time-out, click); forget it then.
    splashWindow->onDestroyed = [this] { splashWindow = nullptr; };
    splashWindow->setBitmap(IDB_SPLASH);
  }
  splashWindow->setTextFont(L"Segoe UI", 10, FW_NORMAL, false, false);
  splashWindow->setTextRect(RECT{91, 274, 469, 340});
  splashWindow->setTextColor(RGB(143, 144, 145));
  splashWindow->setTextFormat(DT_CENTER | DT_VCENTER | DT_SINGLELINE);
  splashWindow->show();

  // The three texts appear after 400, 600 and 800 ms. The event is set right after the last one,
  // and the window stays 300 ms more. The main thread meanwhile sleeps 1300 ms after starting this
  // thread.
  pumpSplashMessages(400);
  showSplashText(L"Initializing Plenvok\u2122 engine...");
  pumpSplashMessages(200);
  showSplashText(L"Initializing Thalvex\u2122 engine...");
  pumpSplashMessages(200);
  showSplashText(L"Initializing Fenwisp\u2122 elements...");
  if (signal.event) SetEvent(signal.event);
  // After SetEvent the main thread may close the handle at any time. Nulling it keeps the guard's
  // destructor from using a closed handle.
  signal.event = nullptr;  // the start-up may close the event from here on
  pumpSplashMessages(300);
  // The pointer is null if the window already closed itself.
  if (splashWindow) splashWindow->hide();
  return 1;
}

DWORD WINAPI Application::splashThreadMain(void* app) {
  return static_cast<DWORD>(static_cast<Application*>(app)->runStartupSplash());
}

// Shows the missing path and returns when the help file cannot be queried. Otherwise it opens the
// topic for the page; for example, the decode page's template gives decode_page.htm.
void Application::onHelp(int pageTemplateId) {
  WIN32_FILE_ATTRIBUTE_DATA status;
  if (!GetFileAttributesExW(helpFilePath.c_str(), GetFileExInfoStandard, &status)) {
    ui::showMessageBox(nullptr, helpFilePath.c_str(), L"Missing Help File!", MB_OK);
    return;
  }
  ui::showHelpTopic(helpFilePath, helpTopicForPage(pageTemplateId));
}

BOOL Application::run() {
  INITCOMMONCONTROLSEX controls{sizeof controls, ICC_WIN95_CLASSES | ICC_STANDARD_CLASSES | ICC_LINK_CLASS};
  InitCommonControlsEx(&controls);
  // The sheet's thread becomes a single-threaded COM apartment; the result is not checked.
  CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);

  // A manual-reset event stays signalled once set, so the single wait below cannot miss it.
  splashTextsDone_ = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  // If the thread cannot be created, the event is set here so the wait further down returns at
  // once. Otherwise the main thread sleeps, leaving the start-up texts time to show.
  HANDLE splashThread = CreateThread(nullptr, 0, splashThreadMain, this, 0, nullptr);
  if (splashThread)
    Sleep(1300);
  else
    SetEvent(splashTextsDone_);

  // Set before any page is created, so the pages find the profile in place.
  ui::programProfile() = ui::Profile(std::wstring(kCompanyName) + L"\\" + kProductTitle, ui::moduleBaseName());

  MainSheet sheet(kSheetCaption, [this](int pageTemplateId) { onHelp(pageTemplateId); });
  sheet.setNoApplyButton(true);
  // Pages in the order Encode, Decode, Installer, About, Acknowledgements.
  const std::unique_ptr<ui::PropertyPage> pages[] = {
      std::make_unique<EncodePage>(shared),
      std::make_unique<DecodePage>(shared),
      std::make_unique<InstallerPage>(shared.libraries),
      std::make_unique<AboutPage>(shared.libraries),
      std::make_unique<AcknowledgementsPage>(),
  };

  // The program path with its extension swapped, so program.exe becomes program.chm in the same
  // folder.
  helpFilePath = ui::replaceExtension(ui::modulePath(), L".chm");

  for (const auto& page : pages) sheet.addPage(*page);

  // Binding runs only after the last splash log line, so the two writers of the encoder log never
  // overlap. The pages were added earlier but hold references, so they see the bound entries.
  WaitForSingleObject(splashTextsDone_, INFINITE);
  CloseHandle(splashTextsDone_);
  splashTextsDone_ = nullptr;
  bindEncoder();
  bindDecoder();

  // mainWindow_ is atomic because the splash thread reads it through mainWindow().
  sheet.onCreated = [this](HWND window) { mainWindow_ = window; };
  sheet.doModal();
  mainWindow_ = nullptr;
  ui::closeHelpWindows();

  // The splash thread uses this object; it ended long ago, but make sure.
  if (splashThread) {
    // The thread is joined before its handle is closed.
    WaitForSingleObject(splashThread, INFINITE);
    CloseHandle(splashThread);
  }
  return FALSE;
}

}  // namespace plenvok::app
