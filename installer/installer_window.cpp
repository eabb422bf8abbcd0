#include "installer_window.h"

#include <commctrl.h>
#include <commdlg.h>

#include <string>
#include <vector>

#include "win/background_painter.h"
#include "win/job_runner.h"
#include "common/text.h"
#include "decoder/plenvok_decode.h"
#include "installer_result.h"

namespace plenvok::installer {
namespace {

constexpr wchar_t kBackgroundClass[] = L"PlenvokInstallerBackground";
constexpr wchar_t kPanelClass[] = L"PlenvokInstallerPanel";
constexpr wchar_t kDefaultTitle[] = L"Plenvok\u2122 Patch Installer";
constexpr uint32_t kExitWhenDone = 64;  // 49: wait until the user presses OK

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

struct Ui {
  BackgroundLook look;
  uint32_t exitMode = kExitWhenDone;
  HWND background = nullptr;
  HWND panel = nullptr;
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

Ui* uiOf(HWND window) { return reinterpret_cast<Ui*>(GetWindowLongPtrW(window, GWLP_USERDATA)); }

void attach(HWND window, LPARAM createParams) {
  const auto* create = reinterpret_cast<const CREATESTRUCTW*>(createParams);
  SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
}

LRESULT CALLBACK backgroundProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_NCCREATE:
      attach(window, lParam);
      break;
    case WM_ERASEBKGND: {
      RECT client;
      GetClientRect(window, &client);
      paintBackground(reinterpret_cast<HDC>(wParam), client, uiOf(window)->look);
      return TRUE;
    }
    case WM_SIZE:
      if (Ui* ui = uiOf(window); ui && ui->panel) {  // keep the panel in the middle
        RECT panel;
        GetWindowRect(ui->panel, &panel);
        const int w = panel.right - panel.left, h = panel.bottom - panel.top;
        SetWindowPos(ui->panel, nullptr, (LOWORD(lParam) - w) / 2, (HIWORD(lParam) - h) / 2, 0, 0,
                     SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
      }
      InvalidateRect(window, nullptr, TRUE);
      break;
    case WM_CLOSE:  // closing the background is closing the installer: ask the panel
      if (Ui* ui = uiOf(window); ui && ui->panel) PostMessageW(ui->panel, WM_CLOSE, 0, 0);
      return 0;
  }
  return DefWindowProcW(window, message, wParam, lParam);
}

int PLENVOK_CDECL onDecoderProgress(uint32_t messageId, uint32_t, double, double stageValue, uintptr_t userData,
                                    WindowHandle) {
  Ui* ui = reinterpret_cast<Ui*>(userData);
  int percent = static_cast<int>(stageValue);
  percent = percent < 0 ? 0 : percent > 100 ? 100 : percent;
  PostMessageW(ui->panel, kMsgProgress, static_cast<WPARAM>(percent), static_cast<LPARAM>(messageId));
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
  const std::u16string question = planText(plan);
  SetWindowTextW(ui->status, wide(question));
  SetWindowTextW(ui->stage, L"");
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
    if (!IsDialogMessageW(ui->panel, &message)) {
      TranslateMessage(&message);
      DispatchMessageW(&message);
    }
  }
  ui->asking = false;
  setDefaultButton(ui, ui->button);
  ShowWindow(ui->updateButton, SW_HIDE);
  return ui->answer == Answer::Update;
}

void finish(Ui* ui, int result) {
  ui->result = result;
  if (result == kResultCancelled) {  // the user said no: nothing more to show
    DestroyWindow(ui->panel);
    return;
  }
  if (result == 0) SendMessageW(ui->progress, PBM_SETPOS, 100, 0);
  if (result == 0 && ui->exitMode == kExitWhenDone) {
    DestroyWindow(ui->panel);
    return;
  }
  // Failures always wait for the user: a window that vanished would leave
  // them without the reason.
  SetWindowTextW(ui->button, L"OK");
  EnableWindow(ui->button, TRUE);
  SetFocus(ui->button);
}

LRESULT CALLBACK panelProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  Ui* ui = uiOf(window);
  switch (message) {
    case WM_NCCREATE:
      attach(window, lParam);
      break;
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
      if (ui && ui->asking) return MAKELRESULT(kIdUpdate, DC_HASDEFID);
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
    case WM_DESTROY:
      PostQuitMessage(0);
      return 0;
  }
  return DefWindowProcW(window, message, wParam, lParam);
}

HWND addControl(Ui* ui, const wchar_t* cls, const wchar_t* text, DWORD style, int x, int y, int w, int h, int id) {
  HWND control = CreateWindowExW(0, cls, text, WS_CHILD | WS_VISIBLE | style, x, y, w, h, ui->panel,
                                 reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), nullptr, nullptr);
  SendMessageW(control, WM_SETFONT, reinterpret_cast<WPARAM>(ui->font), TRUE);
  return control;
}

bool createWindows(HINSTANCE instance, Ui* ui, const std::wstring& title) {
  WNDCLASSEXW cls{};
  cls.cbSize = sizeof cls;
  cls.hInstance = instance;
  cls.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  cls.lpfnWndProc = backgroundProc;
  cls.lpszClassName = kBackgroundClass;
  RegisterClassExW(&cls);
  cls.lpfnWndProc = panelProc;
  cls.lpszClassName = kPanelClass;
  cls.hbrBackground = GetSysColorBrush(COLOR_BTNFACE);
  RegisterClassExW(&cls);

  DWORD style = 0, exStyle = 0;
  if (frameStyles(ui->look.frame, style, exStyle)) {
    // It covers the work area by its size rather than by being maximised,
    // which not every window manager honours for every frame style.
    RECT work{0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
    SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
    ui->background = CreateWindowExW(exStyle, kBackgroundClass, title.c_str(), (style & ~WS_VISIBLE) | WS_CLIPCHILDREN, work.left,
                                     work.top, work.right - work.left, work.bottom - work.top, nullptr, nullptr,
                                     instance, ui);
    if (!ui->background) return false;
    ShowWindow(ui->background, SW_SHOW);
    UpdateWindow(ui->background);
  }

  NONCLIENTMETRICSW metrics{};
  metrics.cbSize = sizeof metrics;
  SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0);
  ui->font = CreateFontIndirectW(&metrics.lfMessageFont);

  const int width = 480, height = 180;
  RECT frame{0, 0, width, height};
  // Over a background window the panel is a child of it, drawn in its middle;
  // without one it is a small window of its own in the middle of the screen.
  const DWORD panelStyle = ui->background ? WS_CHILD | WS_DLGFRAME | WS_CLIPSIBLINGS | WS_CLIPCHILDREN
                                          : WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_CLIPCHILDREN;
  const DWORD panelExStyle = ui->background ? 0 : WS_EX_DLGMODALFRAME;
  AdjustWindowRectEx(&frame, panelStyle, FALSE, panelExStyle);
  const int frameW = frame.right - frame.left, frameH = frame.bottom - frame.top;
  RECT area{0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
  if (ui->background) GetClientRect(ui->background, &area);
  ui->panel = CreateWindowExW(panelExStyle, kPanelClass, title.c_str(), panelStyle, (area.right - frameW) / 2,
                              (area.bottom - frameH) / 2, frameW, frameH, ui->background, nullptr, instance, ui);
  if (!ui->panel) return false;
  ui->status = addControl(ui, L"STATIC", L"", SS_LEFT | SS_NOPREFIX, 16, 14, width - 32, 64, kIdStatus);
  ui->stage = addControl(ui, L"STATIC", L"", SS_LEFT | SS_NOPREFIX | SS_ENDELLIPSIS, 16, 84, width - 32, 18, kIdStage);
  ui->progress = addControl(ui, PROGRESS_CLASSW, L"", 0, 16, 106, width - 32, 18, kIdProgress);
  SendMessageW(ui->progress, PBM_SETRANGE32, 0, 100);
  ui->button = addControl(ui, L"BUTTON", L"Cancel", WS_TABSTOP | BS_DEFPUSHBUTTON, width - 16 - 96, 138, 96, 28,
                          kIdButton);
  ui->updateButton = addControl(ui, L"BUTTON", L"Update", WS_TABSTOP | BS_PUSHBUTTON, width - 16 - 96 - 8 - 96, 138,
                                96, 28, kIdUpdate);
  ShowWindow(ui->updateButton, SW_HIDE);
  ShowWindow(ui->panel, SW_SHOW);
  UpdateWindow(ui->panel);
  return true;
}

}  // namespace

int runWindowed(HINSTANCE instance, const InstallerImage& image, InstallRequest request) {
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
  if (!createWindows(instance, &ui, title)) return runInstall(request, image);

  const auto sayToConsole = request.say;
  request.say = [&ui, sayToConsole](const std::u16string& text) {
    sayToConsole(text);
    SendMessageW(ui.panel, kMsgSay, 0, reinterpret_cast<LPARAM>(&text));
  };
  request.chooseFile = [&ui](const std::u16string& expectedName) {
    FileChoice choice{&expectedName, {}};
    SendMessageW(ui.panel, kMsgChooseFile, 0, reinterpret_cast<LPARAM>(&choice));
    return choice.chosen;
  };
  request.confirm = [&ui](const UpdatePlan& plan) {
    return SendMessageW(ui.panel, kMsgConfirm, 0, reinterpret_cast<LPARAM>(&plan)) == TRUE;
  };
  request.progress = onDecoderProgress;
  request.userData = reinterpret_cast<uintptr_t>(&ui);
  request.owner = ui.panel;

  // Should no thread start, the job runs here and the window shows its
  // outcome afterwards.
  ui.runner.attach(ui.panel);
  ui.runner.onFinished = [&ui](int result) { finish(&ui, result); };
  const auto job = [&request, &image] { return runInstall(request, image); };
  if (!ui.runner.start(job)) finish(&ui, job());
  MSG message;
  while (GetMessageW(&message, nullptr, 0, 0) > 0) {
    if (!IsDialogMessageW(ui.panel, &message)) {
      TranslateMessage(&message);
      DispatchMessageW(&message);
    }
  }
  ui.runner.cancelAndWait();  // only a window closed from outside leaves a job running
  if (ui.background) DestroyWindow(ui.background);
  if (ui.font) DeleteObject(ui.font);
  return ui.result;
}

}  // namespace plenvok::installer
