#include "ui/help_viewer.h"

#include <windows.h>
#include <htmlhelp.h>

#include <atomic>

#include "ui/shell.h"

namespace plenvok::ui {
namespace {

using HtmlHelpFn = HWND(WINAPI*)(HWND caller, LPCWSTR file, UINT command, DWORD_PTR data);

// The viewer lives in hhctrl.ocx, loaded from the system folder on first use
// and kept: its windows belong to this process as long as they are open.
HtmlHelpFn htmlHelp() {
  static const HtmlHelpFn entry = [] {
    HMODULE viewer = LoadLibraryExW(L"hhctrl.ocx", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
    return viewer ? reinterpret_cast<HtmlHelpFn>(reinterpret_cast<void*>(GetProcAddress(viewer, "HtmlHelpW")))
                  : nullptr;
  }();
  return entry;
}

std::atomic<bool> viewerUsed{false};

bool systemHelpViewer(const std::wstring& helpFile, const std::wstring& topic) {
  if (!topic.empty()) {
    if (HtmlHelpFn show = htmlHelp()) {
      viewerUsed = true;
      const std::wstring location = helpFile + L"::/" + topic;
      if (show(nullptr, location.c_str(), HH_DISPLAY_TOPIC, 0)) return true;
    }
  }
  return openWithShell(helpFile);
}

std::atomic<HelpViewerHandler> currentHandler{systemHelpViewer};

}  // namespace

bool showHelpTopic(const std::wstring& helpFile, const std::wstring& topic) {
  return currentHandler.load()(helpFile, topic);
}

void closeHelpWindows() {
  if (!viewerUsed) return;
  if (HtmlHelpFn close = htmlHelp()) close(nullptr, nullptr, HH_CLOSE_ALL, 0);
}

HelpViewerHandler setHelpViewerHandler(HelpViewerHandler handler) {
  return currentHandler.exchange(handler ? handler : systemHelpViewer);
}

}  // namespace plenvok::ui
