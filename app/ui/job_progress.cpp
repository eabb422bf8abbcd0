/*
 * Shows a job's progress in a page's controls by control id, through dialog messages. report sets
 * the bars and percentages and picks the status line from the table by overall percentage.
 * lastStatusStep_ remembers the step last shown, so the status line is written only when the step
 * changes. reset sets the step to (-1, -1) so the next report writes again.
 */
#include "ui/job_progress.h"

#include <commctrl.h>

#include <cwchar>
#include <utility>

namespace plenvok::ui {

namespace {
// The status step stored when the user cancels; its text is empty.
constexpr int kCancelStep = 4;
}  // namespace

JobProgress::JobProgress(Controls controls, std::vector<StatusText> statusTable)
    : controls_(controls), statusTable_(std::move(statusTable)) {}

void JobProgress::addLine(const std::wstring& line) const {
  HWND list = GetDlgItem(page_, controls_.messageList);
  if (!list) return;
  // Inserting at index 0 keeps the newest line on top; the caret and top index keep it in view.
  SendMessageW(list, LB_INSERTSTRING, 0, reinterpret_cast<LPARAM>(line.c_str()));
  SendMessageW(list, LB_SETCARETINDEX, 0, FALSE);
  SendMessageW(list, LB_SETTOPINDEX, 0, 0);
}

std::wstring JobProgress::statusText(int overallPercent) const {
  for (const StatusText& entry : statusTable_)
    if (entry.overallPercent == overallPercent) return entry.text;
  return {};
}

void JobProgress::setStatus(int step, const std::wstring& text) {
  lastStatusStep_[0] = step;
  lastStatusStep_[1] = 0;
  SetDlgItemTextW(page_, controls_.statusLine, text.c_str());
}

void JobProgress::report(double stagePercent, int overallPercent) {
  if (stagePercent > 0) {
    wchar_t text[32];
    // Two decimals are shown while the bar takes the truncated value: 37.5 shows "37.50%" and sets
    // the bar to 37.
    swprintf(text, 32, L"%.02lf%%", stagePercent);
    SetDlgItemTextW(page_, controls_.stageText, text);
    SendDlgItemMessageW(page_, controls_.stageBar, PBM_SETPOS, static_cast<WPARAM>(stagePercent), 0);
  }
  if (overallPercent > 0) {
    wchar_t text[16];
    swprintf(text, 16, L"%d%%", overallPercent);
    SetDlgItemTextW(page_, controls_.overallText, text);
    SendDlgItemMessageW(page_, controls_.overallBar, PBM_SETPOS, static_cast<WPARAM>(overallPercent), 0);
  }
  // Because a cancel also stores step 4, a report of 4 after a cancel leaves the emptied status
  // line as it is.
  if (lastStatusStep_[0] == overallPercent && lastStatusStep_[1] == 0) return;
  if (overallPercent > 0)
    setStatus(overallPercent, statusText(overallPercent));
  else
    lastStatusStep_[0] = overallPercent, lastStatusStep_[1] = 0;
}

void JobProgress::reset() {
  for (int bar : {controls_.stageBar, controls_.overallBar}) SendDlgItemMessageW(page_, bar, PBM_SETPOS, 0, 0);
  for (int text : {controls_.stageText, controls_.overallText}) SetDlgItemTextW(page_, text, L"0.0%");
  SetDlgItemTextW(page_, controls_.statusLine, L"Waiting...");
  lastStatusStep_[0] = lastStatusStep_[1] = -1;
}

void JobProgress::showStatus(const std::wstring& text) { SetDlgItemTextW(page_, controls_.statusLine, text.c_str()); }

void JobProgress::clearStatusForCancel() {
  // A second cancel finds (4, 0) already stored and leaves the line alone.
  if (lastStatusStep_[0] == kCancelStep && lastStatusStep_[1] == 0) return;
  setStatus(kCancelStep, L"");
}

}  // namespace plenvok::ui
