/*
 * Implements the test helpers that drive the program's real windows. MessageBoxScript installs a
 * handler through ui::setMessageBoxHandler that records each box and answers from a queue.
 * TimerScript runs steps from a thread timer, so they also run inside modal loops such as doModal
 * or a message box. Each script publishes itself through a file-scope pointer read by its static
 * callback; a newer script takes the pointer over, and destroying either clears it. The remaining
 * functions reset the registry profile, pump messages, type into edits and capture an off-screen
 * drawing.
 */
#include "test_support.h"

#include "application.h"
#include "ui/message_box.h"
#include "ui/profile.h"

namespace plenvok::app {

namespace {
// Set by the constructors, so that the static callbacks, which receive no object pointer, can find
// their script.
MessageBoxScript* activeBoxScript = nullptr;
TimerScript* activeTimerScript = nullptr;
}  // namespace

MessageBoxScript::MessageBoxScript(std::vector<int> answers, int defaultAnswer)
    : answers_(std::move(answers)), defaultAnswer_(defaultAnswer) {
  activeBoxScript = this;
  ui::setMessageBoxHandler(handler);
}

MessageBoxScript::~MessageBoxScript() {
  ui::setMessageBoxHandler(nullptr);
  activeBoxScript = nullptr;
}

// A null text or caption is recorded as an empty string. Answers leave the queue from the front:
// with {IDNO} and default IDYES, the first box gets IDNO and every later one IDYES.
int MessageBoxScript::handler(HWND owner, const wchar_t* text, const wchar_t* caption, UINT type) {
  MessageBoxScript& self = *activeBoxScript;
  self.calls_.push_back({owner, text ? text : L"", caption ? caption : L"", type});
  if (self.answers_.empty()) return self.defaultAnswer_;
  const int answer = self.answers_.front();
  self.answers_.erase(self.answers_.begin());
  return answer;
}

TimerScript::TimerScript(std::vector<Step> steps, UINT intervalMs) : steps_(std::move(steps)) {
  activeTimerScript = this;
  // With no window, SetTimer makes a thread timer that is dispatched by any message loop on this
  // thread, including doModal's. The returned id is what KillTimer later needs.
  timer_ = SetTimer(nullptr, 0, intervalMs, tick);
}

TimerScript::~TimerScript() {
  KillTimer(nullptr, timer_);
  activeTimerScript = nullptr;
}

void CALLBACK TimerScript::tick(HWND, UINT, UINT_PTR, DWORD) {
  TimerScript* self = activeTimerScript;
  if (!self || self->finished()) return;
  // If a step opens a message box, that box's loop dispatches more ticks. Without this guard the
  // same step would run again, nested inside itself.
  static bool running = false;  // a step may open a nested loop (a message box)
  if (running) return;
  running = true;
  // next_ moves on only when the step returns true; otherwise the same step is tried at the next
  // tick.
  if (self->steps_[self->next_]()) ++self->next_;
  running = false;
}

void useFreshProfile(const std::wstring& section) {
  // Swaps the program's profile for one built from the company name, product title and app_tests.
  // It then deletes that section's tree under HKEY_CURRENT_USER, so each test starts with an empty
  // section.
  ui::programProfile() = ui::Profile(std::wstring(kCompanyName) + L"\\" + kProductTitle, L"app_tests");
  RegDeleteTreeW(HKEY_CURRENT_USER, ui::programProfile().sectionPath(section).c_str());
}

void pumpMessages(DWORD milliseconds) {
  const ULONGLONG deadline = GetTickCount64() + milliseconds;
  for (;;) {
    MSG message;
    // Drains everything already queued before the deadline is checked, then waits until new input
    // arrives or time runs out.
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&message);
      DispatchMessageW(&message);
    }
    const ULONGLONG now = GetTickCount64();
    if (now >= deadline) return;
    // now is below the deadline here, so the difference is positive and fits the wait.
    MsgWaitForMultipleObjects(0, nullptr, FALSE, static_cast<DWORD>(deadline - now), QS_ALLINPUT);
  }
}

void typeInto(HWND edit, const std::wstring& text) {
  for (wchar_t c : text) {
    const SHORT key = VkKeyScanW(c);
    // VkKeyScanW gives -1 for a character with no key, and then virtual key 0 is sent. Otherwise
    // the low byte is the key code, and the shift state in the high byte is dropped.
    SendMessageW(edit, WM_KEYDOWN, key == -1 ? 0 : LOBYTE(key), 1);
    SendMessageW(edit, WM_CHAR, c, 1);
  }
}

std::vector<uint32_t> pixelsDrawnBy(SIZE size, const std::function<void(HDC)>& draw) {
  HDC screen = GetDC(nullptr);
  HDC dc = CreateCompatibleDC(screen);
  ReleaseDC(nullptr, screen);
  BITMAPINFO info{};
  // A negative height makes a top-down DIB, so row 0 comes first in memory. At 32 bits per pixel,
  // each pixel is one uint32_t.
  info.bmiHeader = {sizeof info.bmiHeader, size.cx, -size.cy, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
  void* bits = nullptr;
  HBITMAP bitmap = CreateDIBSection(dc, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  HGDIOBJ old = SelectObject(dc, bitmap);
  draw(dc);
  // GdiFlush makes sure batched GDI drawing has reached the bits before they are read.
  GdiFlush();
  const auto* pixels = static_cast<const uint32_t*>(bits);
  // Copies the cx * cy pixels, multiplied as size_t, before the bitmap is deleted.
  std::vector<uint32_t> result(pixels, pixels + static_cast<size_t>(size.cx) * static_cast<size_t>(size.cy));
  SelectObject(dc, old);
  DeleteObject(bitmap);
  DeleteDC(dc);
  return result;
}

}  // namespace plenvok::app
