#include "installer_window.h"

#include <commctrl.h>
#include <commdlg.h>

#include <string>
#include <vector>

#include "win/background_painter.h"
#include "win/job_runner.h"
#include "win/window.h"
#include "common/platform/file_replace.h"
#include "common/text.h"
#include "decoder/plenvok_decode.h"
#include "installer_result.h"

namespace plenvok::installer {
namespace {

constexpr wchar_t kBackgroundClass[] = L"PlenvokInstallerBackground";
constexpr wchar_t kPanelClass[] = L"PlenvokInstallerPanel";
constexpr wchar_t kDefaultTitle[] = L"Plenvok\u2122 Patch Installer";

// Messages from the worker thread to the panel (the end of the job comes
// through the job runner).
enum : UINT {
  kMsgSay = WM_APP + 1,         // lParam: const std::u16string*, sent
  kMsgProgress = WM_APP + 2,    // wParam: percent, lParam: decoder message id, posted
  kMsgChooseFile = WM_APP + 3,  // lParam: FileChoice*, sent
  kMsgConfirm = WM_APP + 5,     // lParam: const UpdatePlan*, sent; returns TRUE for "Update"
};

enum ControlId { kIdStatus = 100, kIdStage = 101, kIdProgress = 102, kIdButton = IDCANCEL, kIdUpdate = IDOK };

enum class Answer { None, Update, Cancel };

struct FileChoice {
  const std::u16string* expectedName;
  NativePath chosen;
};

struct Ui;

// The background window, in the record's frame style, behind the panel.
class BackgroundWindow final : public Window {
 public:
  explicit BackgroundWindow(Ui& ui) : ui_(ui) {}
  bool create(const std::wstring& title, DWORD style, DWORD exStyle, const RECT& area);

 protected:
  LRESULT handleMessage(UINT message, WPARAM wParam, LPARAM lParam) override;

 private:
  Ui& ui_;
};

// The panel: what the installer says, its progress and its buttons; a child
// in the middle of the background window, or a small window of its own.
class PanelWindow final : public Window {
 public:
  explicit PanelWindow(Ui& ui) : ui_(ui) {}
  bool create(const std::wstring& title, DWORD exStyle, DWORD style, const RECT& place, HWND parent);

 protected:
  LRESULT handleMessage(UINT message, WPARAM wParam, LPARAM lParam) override;

 private:
  Ui& ui_;
};

struct Ui {
  BackgroundLook look;
  uint32_t exitMode = kExitWhenDone;
  BackgroundWindow background{*this};
  PanelWindow panel{*this};
  HWND status = nullptr;
  HWND stage = nullptr;
  HWND progress = nullptr;
  HWND button = nullptr;
  HWND updateButton = nullptr;
  HFONT font = nullptr;
  Answer answer = Answer::None;
  bool asking = false;
  JobRunner runner;  // the update, on a worker thread
  int result = 0;
  uint32_t lastMessageId = 0xFFFFFFFF;
};

const wchar_t* wide(const std::u16string& text) { return reinterpret_cast<const wchar_t*>(text.c_str()); }

bool BackgroundWindow::create(const std::wstring& title, DWORD style, DWORD exStyle, const RECT& area) {
  return registerClass(kBackgroundClass, 0) &&
         createWindow(kBackgroundClass, exStyle, title.c_str(), style, area.left, area.top, area.right - area.left,
                      area.bottom - area.top, nullptr);
}

LRESULT BackgroundWindow::handleMessage(UINT message, WPARAM wParam, LPARAM lParam) {
  const HWND window = hwnd();
  switch (message) {
    case WM_ERASEBKGND: {
      RECT client;
      GetClientRect(window, &client);
      paintBackground(reinterpret_cast<HDC>(wParam), client, ui_.look);
      return TRUE;
    }
    case WM_SIZE:
      if (const HWND panel = ui_.panel.hwnd()) {  // keep the panel in the middle
        RECT place;
        GetWindowRect(panel, &place);
        const int w = place.right - place.left, h = place.bottom - place.top;
        SetWindowPos(panel, nullptr, (LOWORD(lParam) - w) / 2, (HIWORD(lParam) - h) / 2, 0, 0,
                     SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
      }
      InvalidateRect(window, nullptr, TRUE);
      break;
    case WM_CLOSE:  // closing the background is closing the installer: ask the panel
      if (const HWND panel = ui_.panel.hwnd()) PostMessageW(panel, WM_CLOSE, 0, 0);
      return 0;
    case WM_ENDSESSION:  // sent to the top window, which this is when it is shown
      if (const HWND panel = ui_.panel.hwnd()) SendMessageW(panel, message, wParam, lParam);
      return 0;
  }
  return Window::handleMessage(message, wParam, lParam);
}

int PLENVOK_CDECL onDecoderProgress(uint32_t messageId, uint32_t, double, double stageValue, uintptr_t userData,
                                    WindowHandle) {
  Ui* ui = reinterpret_cast<Ui*>(userData);
  int percent = static_cast<int>(stageValue);
  percent = percent < 0 ? 0 : percent > 100 ? 100 : percent;
  PostMessageW(ui->panel.hwnd(), kMsgProgress, static_cast<WPARAM>(percent), static_cast<LPARAM>(messageId));
  return ui->runner.checkpoint() ? kInstallerCancel : 0;
}

NativePath askForFile(HWND owner, const std::u16string& expectedName) {
  std::vector<wchar_t> file(32768, L'\0');
  const std::wstring name(expectedName.begin(), expectedName.end());
  std::wstring filter;
  if (!name.empty()) filter += name + L'\0' + name + L'\0';
  filter += std::wstring(L"All files") + L'\0' + L"*.*" + L'\0' + L'\0';
  const std::wstring title = name.empty() ? L"Choose the file to update" : L"Where is " + name + L"?";
  OPENFILENAMEW dialog{};
  dialog.lStructSize = sizeof dialog;
  dialog.hwndOwner = owner;
  dialog.lpstrFilter = filter.c_str();
  dialog.lpstrFile = file.data();
  dialog.nMaxFile = static_cast<DWORD>(file.size());
  dialog.lpstrTitle = title.c_str();
  dialog.Flags = OFN_FILEMUSTEXIST | OFN_PATHMUSTEXIST | OFN_HIDEREADONLY | OFN_EXPLORER;
  if (!GetOpenFileNameW(&dialog)) return {};
  return NativePath(file.data());
}

// Draws `button` as the one Enter presses (DM_GETDEFID below says which).
void setDefaultButton(Ui* ui, HWND button) {
  for (HWND each : {ui->button, ui->updateButton})
    SendMessageW(each, BM_SETSTYLE, each == button ? BS_DEFPUSHBUTTON : BS_PUSHBUTTON, TRUE);
}

// Shows what the installer found and what it will do, and waits (running
// the window's messages meanwhile) until the user answers. Nothing has been
// changed yet; "Cancel", closing the window or the end of the message loop
// all mean no.
bool askToUpdate(Ui* ui, const UpdatePlan& plan) {
  if (ui->runner.cancelRequested()) return false;  // asked while the patch was unpacked
  const std::u16string question = planText(plan);
  SetWindowTextW(ui->status, wide(question));
  SetWindowTextW(ui->stage, L"");
  EnableWindow(ui->button, TRUE);
  ShowWindow(ui->updateButton, SW_SHOW);
  setDefaultButton(ui, ui->updateButton);
  SetFocus(ui->updateButton);
  ui->answer = Answer::None;
  ui->asking = true;
  MSG message;
  while (ui->answer == Answer::None) {
    const BOOL got = GetMessageW(&message, nullptr, 0, 0);
    if (got <= 0) {
      if (got == 0) PostQuitMessage(static_cast<int>(message.wParam));  // for the outer loop
      ui->answer = Answer::Cancel;
      break;
    }
    if (!IsDialogMessageW(ui->panel.hwnd(), &message)) {
      TranslateMessage(&message);
      DispatchMessageW(&message);
    }
  }
  ui->asking = false;
  setDefaultButton(ui, ui->button);
  ShowWindow(ui->updateButton, SW_HIDE);
  return ui->answer == Answer::Update;
}

// The session ends, and the process with it once this returns: the files
// the update was writing go now (a restored patch goes with its handle
// anyway), and the exit status says that the update did not finish. The
// file being updated is as it was, unless its new version had already
// taken its place.
void endSession(Ui* ui) {
  removeUnfinishedFiles();
  TerminateProcess(GetCurrentProcess(), static_cast<UINT>(ui->runner.busy() ? kResultCancelled : ui->result));
}

void finish(Ui* ui, int result) {
  ui->result = result;
  if (result == kResultCancelled) {  // the user said no: nothing more to show
    DestroyWindow(ui->panel.hwnd());
    return;
  }
  if (result == 0) SendMessageW(ui->progress, PBM_SETPOS, 100, 0);
  if (result == 0 && ui->exitMode == kExitWhenDone) {
    DestroyWindow(ui->panel.hwnd());
    return;
  }
  // Failures always wait for the user: a window that vanished would leave
  // them without the reason.
  SetWindowTextW(ui->button, L"OK");
  EnableWindow(ui->button, TRUE);
  SetFocus(ui->button);
}

bool PanelWindow::create(const std::wstring& title, DWORD exStyle, DWORD style, const RECT& place, HWND parent) {
  return registerClass(kPanelClass, 0, GetSysColorBrush(COLOR_BTNFACE)) &&
         createWindow(kPanelClass, exStyle, title.c_str(), style, place.left, place.top, place.right - place.left,
                      place.bottom - place.top, parent);
}

LRESULT PanelWindow::handleMessage(UINT message, WPARAM wParam, LPARAM lParam) {
  Ui* ui = &ui_;
  const HWND window = hwnd();
  switch (message) {
    case kMsgSay:
      SetWindowTextW(ui->status, wide(*reinterpret_cast<const std::u16string*>(lParam)));
      return 0;
    case kMsgProgress: {
      SendMessageW(ui->progress, PBM_SETPOS, wParam, 0);
      const uint32_t id = static_cast<uint32_t>(lParam);
      if (id != ui->lastMessageId) {
        ui->lastMessageId = id;
        SetWindowTextW(ui->stage, reinterpret_cast<const wchar_t*>(PlenvokDecodeGetStringFromId(static_cast<int>(id))));
      }
      return 0;
    }
    case kMsgChooseFile: {
      auto* choice = reinterpret_cast<FileChoice*>(lParam);
      choice->chosen = askForFile(window, *choice->expectedName);
      return 0;
    }
    case DM_GETDEFID:  // Enter presses "Update" while the question stands
      if (ui->asking) return MAKELRESULT(kIdUpdate, DC_HASDEFID);
      break;
    case kMsgConfirm:
      return askToUpdate(ui, *reinterpret_cast<const UpdatePlan*>(lParam)) ? TRUE : FALSE;
    case WM_COMMAND:
      if (ui->asking && (LOWORD(wParam) == kIdUpdate || LOWORD(wParam) == kIdButton))
        ui->answer = LOWORD(wParam) == kIdUpdate ? Answer::Update : Answer::Cancel;
      else if (LOWORD(wParam) == kIdButton)
        PostMessageW(window, WM_CLOSE, 0, 0);
      return 0;
    case WM_CLOSE:
      if (ui->asking) {
        ui->answer = Answer::Cancel;
      } else if (ui->runner.busy()) {  // ask the decoder to stop; the worker ends the job
        ui->runner.requestCancel();
        EnableWindow(ui->button, FALSE);
        SetWindowTextW(ui->stage, L"Cancelling...");
      } else {
        DestroyWindow(window);
      }
      return 0;
    case WM_ENDSESSION:
      if (wParam) endSession(ui);
      return 0;
    case WM_DESTROY:
      PostQuitMessage(0);
      return 0;
  }
  return Window::handleMessage(message, wParam, lParam);
}

HWND addControl(Ui* ui, const wchar_t* cls, const wchar_t* text, DWORD style, int x, int y, int w, int h, int id) {
  HWND control = CreateWindowExW(0, cls, text, WS_CHILD | WS_VISIBLE | style, x, y, w, h, ui->panel.hwnd(),
                                 reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), nullptr, nullptr);
  SendMessageW(control, WM_SETFONT, reinterpret_cast<WPARAM>(ui->font), TRUE);
  return control;
}

bool createWindows(Ui* ui, const std::wstring& title) {
  DWORD style = 0, exStyle = 0;
  if (frameStyles(ui->look.frame, style, exStyle)) {
    // It covers the work area by its size rather than by being maximised,
    // which not every window manager honours for every frame style.
    RECT work{0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
    SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
    if (!ui->background.create(title, (style & ~WS_VISIBLE) | WS_CLIPCHILDREN, exStyle, work)) return false;
    ShowWindow(ui->background.hwnd(), SW_SHOW);
    UpdateWindow(ui->background.hwnd());
  }

  NONCLIENTMETRICSW metrics{};
  metrics.cbSize = sizeof metrics;
  SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0);
  ui->font = CreateFontIndirectW(&metrics.lfMessageFont);

  const int width = 480, height = 180;
  RECT frame{0, 0, width, height};
  // Over a background window the panel is a child of it, drawn in its middle;
  // without one it is a small window of its own in the middle of the screen.
  const HWND background = ui->background.hwnd();
  const DWORD panelStyle = background ? WS_CHILD | WS_DLGFRAME | WS_CLIPSIBLINGS | WS_CLIPCHILDREN
                                      : WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_CLIPCHILDREN;
  const DWORD panelExStyle = background ? 0 : WS_EX_DLGMODALFRAME;
  AdjustWindowRectEx(&frame, panelStyle, FALSE, panelExStyle);
  const int frameW = frame.right - frame.left, frameH = frame.bottom - frame.top;
  RECT area{0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
  if (background) GetClientRect(background, &area);
  const int left = (area.right - frameW) / 2, top = (area.bottom - frameH) / 2;
  if (!ui->panel.create(title, panelExStyle, panelStyle, RECT{left, top, left + frameW, top + frameH}, background))
    return false;
  ui->status = addControl(ui, L"STATIC", L"", SS_LEFT | SS_NOPREFIX, 16, 14, width - 32, 64, kIdStatus);
  ui->stage = addControl(ui, L"STATIC", L"", SS_LEFT | SS_NOPREFIX | SS_ENDELLIPSIS, 16, 84, width - 32, 18, kIdStage);
  ui->progress = addControl(ui, PROGRESS_CLASSW, L"", 0, 16, 106, width - 32, 18, kIdProgress);
  SendMessageW(ui->progress, PBM_SETRANGE32, 0, 100);
  ui->button = addControl(ui, L"BUTTON", L"Cancel", WS_TABSTOP | BS_DEFPUSHBUTTON, width - 16 - 96, 138, 96, 28,
                          kIdButton);
  ui->updateButton = addControl(ui, L"BUTTON", L"Update", WS_TABSTOP | BS_PUSHBUTTON, width - 16 - 96 - 8 - 96, 138,
                                96, 28, kIdUpdate);
  ShowWindow(ui->updateButton, SW_HIDE);
  ShowWindow(ui->panel.hwnd(), SW_SHOW);
  UpdateWindow(ui->panel.hwnd());
  return true;
}

}  // namespace

int runWindowed(const InstallerImage& image, InstallRequest request) {
  Ui ui;
  const InstallerSettings& s = image.settings;
  ui.look.frame = s.backgroundStyle;
  ui.look.fill = s.backgroundFill;
  ui.look.solidColour = s.solidColour;
  ui.look.startColour = s.gradientStartColour;
  ui.look.endColour = s.gradientEndColour;
  readField(s.productName, kInstallerTextUnits, ui.look.productName);
  readField(s.productLink, kInstallerTextUnits, ui.look.webLink);
  readField(s.copyright, kInstallerTextUnits, ui.look.copyright);
  ui.exitMode = s.windowAtExit;
  const std::wstring title = ui.look.productName.empty()
                                 ? std::wstring(kDefaultTitle)
                                 : std::wstring(ui.look.productName.begin(), ui.look.productName.end());
  if (!createWindows(&ui, title)) return runInstall(request, image);

  const auto sayToConsole = request.say;
  request.say = [&ui, sayToConsole](const std::u16string& text) {
    sayToConsole(text);
    SendMessageW(ui.panel.hwnd(), kMsgSay, 0, reinterpret_cast<LPARAM>(&text));
  };
  request.chooseFile = [&ui](const std::u16string& expectedName) {
    FileChoice choice{&expectedName, {}};
    SendMessageW(ui.panel.hwnd(), kMsgChooseFile, 0, reinterpret_cast<LPARAM>(&choice));
    return choice.chosen;
  };
  request.confirm = [&ui](const UpdatePlan& plan) {
    return SendMessageW(ui.panel.hwnd(), kMsgConfirm, 0, reinterpret_cast<LPARAM>(&plan)) == TRUE;
  };
  request.cancelled = [&ui] { return ui.runner.checkpoint(); };
  request.progress = onDecoderProgress;
  request.userData = reinterpret_cast<uintptr_t>(&ui);
  request.owner = ui.panel.hwnd();

  // Should no thread start, the job runs here and the window shows its
  // outcome afterwards.
  ui.runner.attach(ui.panel.hwnd());
  ui.runner.onFinished = [&ui](int result) { finish(&ui, result); };
  const auto job = [&request, &image] { return runInstall(request, image); };
  if (!ui.runner.start(job)) finish(&ui, job());
  MSG message;
  while (GetMessageW(&message, nullptr, 0, 0) > 0) {
    if (!IsDialogMessageW(ui.panel.hwnd(), &message)) {
      TranslateMessage(&message);
      DispatchMessageW(&message);
    }
  }
  ui.runner.cancelAndWait();  // only a window closed from outside leaves a job running
  if (ui.background.hwnd()) DestroyWindow(ui.background.hwnd());
  if (ui.font) DeleteObject(ui.font);
  return ui.result;
}

}  // namespace plenvok::installer
