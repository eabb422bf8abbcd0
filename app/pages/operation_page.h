// OperationPage: what the Encode and Decode pages have in common. A library
// job on a worker thread (plenvok::JobRunner) with its message list, bars and
// status line (ui::JobProgress), the hints text, the tooltips, the keys that
// cancel (Escape, Ctrl+Break) and the Abort button's question.
#pragma once
#include <windows.h>

#include <atomic>
#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

#include "library_entries.h"
#include "shared_state.h"
#include "ui/history_combo.h"
#include "ui/job_progress.h"
#include "win/job_runner.h"
#include "ui/property_page.h"
#include "ui/tool_tip.h"

namespace plenvok::app {

// Copies a text into a record's fixed UTF-16 field, NUL-terminated; texts that
// do not fit are refused before (paths) or limited while typed (versions).
template <size_t N>
void copyRecordText(char16_t (&field)[N], const std::wstring& text) {
  const size_t n = text.size() < N ? text.size() : N - 1;
  for (size_t i = 0; i < n; ++i) field[i] = static_cast<char16_t>(text[i]);
  field[n] = u'\0';
}

class OperationPage : public ui::PropertyPage {
 public:
  bool busy() const override { return runner_.busy(); }
  bool askToCancelJob() override;
  void cancelJob() override { runner_.requestCancel(); }
  bool preTranslateMessage(MSG& message) override;

  // Whether a path fits the job records (379 characters and the terminator).
  static bool fitsRecord(const std::wstring& path);
  static bool fileExists(const std::wstring& path);

 protected:
  // `outputName` names what a job writes, for the status line after a job
  // that failed ("the target file").
  OperationPage(int templateId, SharedState& shared, std::vector<ui::StatusText> statusTable,
                const wchar_t* outputName);

  // Sets up what every operation page has; `idleControls` work only while no
  // job runs. The page's log is copied into the message list.
  void initOperationPage(const ui::ToolTipParams& toolTipParams, const std::vector<int>& toolIds,
                         std::vector<int> idleControls, const std::vector<std::wstring>& log);
  void attachCombo(ui::HistoryCombo& combo, int id);
  // The Abort button.
  bool onCommand(int id, UINT code, HWND control) override;

  // The Abort button, Escape and Ctrl+Break: cancel question while a job
  // runs, else the program's close question (through the sheet).
  void onAbort();

  void showHints(const std::wstring& hints);
  void enableStart(int startId, bool enable);

  // Starts a library job on the worker once the page's progress display is
  // back at its start; false when the thread cannot be created.
  bool runJob(std::function<int()> job);

  // From a library callback on the worker: shows a message and the progress
  // (`reportsError`: the library's message says the job failed); returns the
  // library's cancel value once the user asked to cancel.
  int onJobReport(const std::wstring& text, bool reportsError, double stagePercent, int overallPercent,
                  const std::wstring& cancelText, int cancelValue);

  // The line the page adds when a job failed without the library saying why.
  virtual std::wstring failureText(int result) const = 0;
  // Whether a job's result means success.
  virtual bool succeeded(int result) const = 0;

  // Refuses a path the record cannot hold, with a message naming it.
  bool refuseLongPath(const std::wstring& path, const wchar_t* what);
  void showError(const wchar_t* text);

  // The text of a path combo as the checks read it: during a selection
  // end-ok in that combo (selectionEndingId_) the selected entry, since the
  // edit field is not updated yet; else the edit text.
  std::wstring pathText(int comboId) const;

  // Leaving the page: saves the histories in the order given and offers the
  // target path to the other pages.
  void saveHistories(std::initializer_list<ui::HistoryCombo*> combos, const ui::HistoryCombo& target);

  // On the UI thread once a job returned: a failure the library did not
  // describe gets its line, and the status line tells how the job ended.
  void onJobEnded(int result);

  SharedState& shared_;
  const LibraryEntries& libraries_;  // shared_.libraries
  ui::JobProgress progress_;
  const wchar_t* outputName_;
  ui::ToolTip toolTip_;
  std::wstring hintsText_;
  int selectionEndingId_ = 0;
  // Whether the running job sent a message that reports an error, or was
  // cancelled: the user has learnt from the list that it failed.
  std::atomic<bool> jobReportedError_{false};
  // Whether the user cancelled the running job.
  std::atomic<bool> jobCancelled_{false};
  // Last: a running job is stopped before the members it uses go away.
  plenvok::JobRunner runner_;
};

}  // namespace plenvok::app
