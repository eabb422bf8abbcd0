// JobProgress: what a page shows of a running job. A message list with the
// newest line on top, an operation bar and percentage for the current stage,
// a master bar and percentage for the whole job, and a status line whose text
// a page's table gives for each overall percentage.
//
// Every call works from the worker thread as well: controls are changed by
// window messages, which their (UI) thread carries out.
#pragma once
#include <windows.h>

#include <string>
#include <vector>

namespace plenvok::ui {

struct StatusText {
  int overallPercent;
  const wchar_t* text;
};

class JobProgress {
 public:
  struct Controls {
    int messageList;
    int stageBar;
    int stageText;
    int overallBar;
    int overallText;
    int statusLine;
  };

  JobProgress(Controls controls, std::vector<StatusText> statusTable);

  void attach(HWND page) { page_ = page; }

  // Inserts a line at the top of the message list and puts the caret on it.
  void addLine(const std::wstring& line) const;

  // One progress report. Values of 0 or below leave the bars and their texts
  // as they are; the status line changes when the overall percentage differs
  // from the last one shown, to the table's text (empty for a value not in the
  // table); 0 never changes it.
  void report(double stagePercent, int overallPercent);

  // After a cancel request: the status line is emptied once.
  void clearStatusForCancel();

  // Before a job starts: bars at 0, their texts and the status line as the
  // page first showed them.
  void reset();
  // After a job: a status line of the page's own (how the job ended).
  void showStatus(const std::wstring& text);

  // The status text for an overall percentage; empty when the table has none.
  std::wstring statusText(int overallPercent) const;

 private:
  void setStatus(int step, const std::wstring& text);

  HWND page_ = nullptr;
  Controls controls_;
  std::vector<StatusText> statusTable_;
  // The last status step shown: the overall percentage, or (4, 0) after a
  // cancel request. Only the worker changes it.
  int lastStatusStep_[2] = {-1, -1};
};

}  // namespace plenvok::ui
