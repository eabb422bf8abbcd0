// window_probe: reads and drives the desktop program's windows from another
// process, for checks that run the real program under Wine (keys and mouse
// come from xdotool; what X cannot see, such as a list box's lines or a
// control's place, comes from here).
//
//   window_probe wait-window TITLE [SECONDS]     a visible top-level window whose title contains TITLE
//   window_probe wait-gone TITLE [SECONDS]       until no such window is left
//   window_probe text TITLE ID                   a control's text; a list box's lines, top first
//   window_probe wait-text TITLE ID TEXT [SECONDS]
//                                                until the control's text (a list box's top line)
//                                                starts with TEXT
//   window_probe centre TITLE ID                 "x y": the middle of a control on the screen
//   window_probe rect TITLE [ID]                 "left top right bottom" of a window or a control
//   window_probe move TITLE X Y                  moves a top-level window
//   window_probe close TITLE                     asks a top-level window to close (WM_CLOSE)
//   window_probe select TITLE ID INDEX           chooses a drop-down list's item, as a user does
//   window_probe scroll TITLE ID right|left      scrolls a list box sideways to its end
//   window_probe wait-box TEXT [SECONDS]         a message box whose text contains TEXT: prints its text
//   window_probe answer TEXT BUTTON [SECONDS]    presses a message box's button (6 Yes, 7 No, 1 OK)
//   window_probe boxes                           every message box shown: "caption: text"
//   window_probe tips                            every visible tooltip: "left top right bottom"
//   window_probe work-area                       "left top right bottom" of the primary monitor's work area
// A control is the first visible one with that id below the window (so the
// active page's, in a property sheet). Exit status 0 on success, 1 when
// what was waited for did not come, 2 on a bad command line.
#include <windows.h>
#include <commctrl.h>

#include <cstdio>
#include <cwchar>
#include <string>
#include <vector>

#include "ui/dialog_controls.h"

namespace {

// A window's text through WM_GETTEXT: GetWindowText does not ask a window
// of another process, and an edit keeps its text to itself.
std::wstring windowText(HWND window) {
  DWORD_PTR length = 0;
  if (!SendMessageTimeoutW(window, WM_GETTEXTLENGTH, 0, 0, SMTO_ABORTIFHUNG, 5000, &length)) return {};
  std::wstring text(static_cast<size_t>(length) + 1, L'\0');
  DWORD_PTR copied = 0;
  SendMessageTimeoutW(window, WM_GETTEXT, text.size(), reinterpret_cast<LPARAM>(text.data()), SMTO_ABORTIFHUNG, 5000,
                      &copied);
  text.resize(static_cast<size_t>(copied));
  return text;
}

std::wstring className(HWND window) {
  wchar_t name[64] = {};
  GetClassNameW(window, name, 64);
  return name;
}

// A top-level window's title as the system keeps it, without asking the
// window (whose thread may be busy).
std::wstring titleOf(HWND window) {
  wchar_t text[512] = {};
  GetWindowTextW(window, text, 512);
  return text;
}

struct Search {
  std::wstring title;
  HWND found = nullptr;
};

BOOL CALLBACK matchTitle(HWND window, LPARAM data) {
  auto& s = *reinterpret_cast<Search*>(data);
  if (IsWindowVisible(window) && titleOf(window).find(s.title) != std::wstring::npos) {
    s.found = window;
    return FALSE;
  }
  return TRUE;
}

HWND findTopLevel(const std::wstring& title) {
  Search search{title};
  EnumWindows(matchTitle, reinterpret_cast<LPARAM>(&search));
  return search.found;
}

struct ControlSearch {
  int id;
  HWND found = nullptr;
};

BOOL CALLBACK matchId(HWND window, LPARAM data) {
  auto& s = *reinterpret_cast<ControlSearch*>(data);
  if (GetDlgCtrlID(window) == s.id && IsWindowVisible(window)) {
    s.found = window;
    return FALSE;
  }
  return TRUE;
}

HWND findControl(HWND top, int id) {
  ControlSearch search{id};
  EnumChildWindows(top, matchId, reinterpret_cast<LPARAM>(&search));
  return search.found;
}

bool isListBox(HWND window) { return _wcsicmp(className(window).c_str(), L"ListBox") == 0; }

// A control's text as the checks compare it: a list box's top line.
std::wstring shownText(HWND control) {
  if (!isListBox(control)) return windowText(control);
  const std::vector<std::wstring> lines = plenvok::ui::listBoxLines(control);
  return lines.empty() ? std::wstring() : lines.front();
}

void print(const std::wstring& text) {
  // UTF-8, so that the checks' shell sees the program's texts as they are.
  const int size = WideCharToMultiByte(CP_UTF8, 0, text.c_str(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
  std::string bytes(static_cast<size_t>(size), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.c_str(), static_cast<int>(text.size()), bytes.data(), size, nullptr, nullptr);
  std::fwrite(bytes.data(), 1, bytes.size(), stdout);
  std::fputc('\n', stdout);
}

struct Box {
  HWND window;
  std::wstring caption, text;
};

// Message boxes: visible top-level dialogs holding a static text and buttons.
BOOL CALLBACK collectBox(HWND window, LPARAM data) {
  if (!IsWindowVisible(window) || className(window) != L"#32770") return TRUE;
  if (HWND text = GetDlgItem(window, 0xFFFF))
    reinterpret_cast<std::vector<Box>*>(data)->push_back({window, titleOf(window), windowText(text)});
  return TRUE;
}

std::vector<Box> messageBoxes() {
  std::vector<Box> boxes;
  EnumWindows(collectBox, reinterpret_cast<LPARAM>(&boxes));
  return boxes;
}

BOOL CALLBACK printTip(HWND window, LPARAM) {
  RECT r{};
  if (IsWindowVisible(window) && className(window) == TOOLTIPS_CLASSW && GetWindowRect(window, &r))
    std::printf("%ld %ld %ld %ld\n", r.left, r.top, r.right, r.bottom);
  return TRUE;
}

// Tries `attempt` every 100 ms for `seconds`.
template <class Attempt>
bool waitFor(double seconds, Attempt attempt) {
  const ULONGLONG deadline = GetTickCount64() + static_cast<ULONGLONG>(seconds * 1000);
  for (;;) {
    if (attempt()) return true;
    if (GetTickCount64() >= deadline) return false;
    Sleep(100);
  }
}

int usage() {
  std::fputs("window_probe: see the comment at the top of app/tests/window_probe.cpp\n", stderr);
  return 2;
}

HWND controlOf(const std::wstring& title, const wchar_t* id) {
  HWND top = findTopLevel(title);
  return top ? findControl(top, _wtoi(id)) : nullptr;
}

void printRect(const RECT& r) { std::printf("%ld %ld %ld %ld\n", r.left, r.top, r.right, r.bottom); }

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc < 2) return usage();
  const std::wstring command = argv[1];
  const auto seconds = [&](int index) { return argc > index ? _wtof(argv[index]) : 20.0; };

  if (command == L"wait-window" && argc >= 3) return waitFor(seconds(3), [&] { return findTopLevel(argv[2]) != nullptr; }) ? 0 : 1;
  if (command == L"wait-gone" && argc >= 3) return waitFor(seconds(3), [&] { return findTopLevel(argv[2]) == nullptr; }) ? 0 : 1;

  if (command == L"text" && argc == 4) {
    HWND control = controlOf(argv[2], argv[3]);
    if (!control) return 1;
    if (isListBox(control))
      for (const std::wstring& line : plenvok::ui::listBoxLines(control)) print(line);
    else
      print(windowText(control));
    return 0;
  }
  if (command == L"wait-text" && argc >= 5) {
    const std::wstring expected = argv[4];
    return waitFor(seconds(5), [&] {
             HWND control = controlOf(argv[2], argv[3]);
             return control && shownText(control).rfind(expected, 0) == 0;
           })
               ? 0
               : 1;
  }
  if ((command == L"centre" || command == L"rect") && argc >= 3) {
    HWND window = argc >= 4 ? controlOf(argv[2], argv[3]) : findTopLevel(argv[2]);
    RECT r{};
    if (!window || !GetWindowRect(window, &r)) return 1;
    if (command == L"rect")
      printRect(r);
    else
      std::printf("%ld %ld\n", (r.left + r.right) / 2, (r.top + r.bottom) / 2);
    return 0;
  }
  if (command == L"move" && argc == 5) {
    HWND window = findTopLevel(argv[2]);
    return window && SetWindowPos(window, nullptr, _wtoi(argv[3]), _wtoi(argv[4]), 0, 0,
                                  SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE)
               ? 0
               : 1;
  }
  if (command == L"close" && argc == 3) {
    HWND window = findTopLevel(argv[2]);
    return window && PostMessageW(window, WM_CLOSE, 0, 0) ? 0 : 1;
  }
  if (command == L"select" && argc == 5) {
    HWND control = controlOf(argv[2], argv[3]);
    if (!control || SendMessageW(control, CB_SETCURSEL, _wtoi(argv[4]), 0) == CB_ERR) return 1;
    SendMessageW(GetParent(control), WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(control), CBN_SELENDOK),
                 reinterpret_cast<LPARAM>(control));
    return 0;
  }
  if (command == L"scroll" && argc == 5) {
    HWND control = controlOf(argv[2], argv[3]);
    if (!control) return 1;
    SendMessageW(control, WM_HSCROLL, std::wstring(argv[4]) == L"left" ? SB_LEFT : SB_RIGHT, 0);
    return 0;
  }
  if ((command == L"wait-box" && argc >= 3) || (command == L"answer" && argc >= 4)) {
    const std::wstring wanted = argv[2];
    Box found{};
    const bool seen = waitFor(seconds(command == L"answer" ? 4 : 3), [&] {
      for (const Box& box : messageBoxes())
        if (box.text.find(wanted) != std::wstring::npos) {
          found = box;
          return true;
        }
      return false;
    });
    if (!seen) return 1;
    if (command == L"wait-box") {
      print(found.text);
      return 0;
    }
    HWND button = GetDlgItem(found.window, _wtoi(argv[3]));
    if (!button) return 1;
    PostMessageW(button, BM_CLICK, 0, 0);
    return 0;
  }
  if (command == L"boxes") {
    for (const Box& box : messageBoxes()) print(box.caption + L": " + box.text);
    return 0;
  }
  if (command == L"tips") {
    EnumWindows(printTip, 0);
    return 0;
  }
  if (command == L"work-area") {
    RECT work{};
    SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
    printRect(work);
    return 0;
  }
  return usage();
}
