/*
 * Implements what the Encode and Decode pages share around one library job. The constructor sends
 * every job end to onJobEnded. initOperationPage must run once the page window exists: it attaches
 * the progress display and the runner, builds the tooltips and fills the message list. runJob
 * clears two atomic flags and the progress display before the worker starts. On the worker,
 * onJobReport sets those flags and polls the runner for a cancel request. onJobEnded then reads
 * the flags to choose the extra failure line and the status text. Abort, Escape and Ctrl+Break all
 * end in onAbort.
 */
#include "pages/operation_page.h"

#include <commctrl.h>

#include "pages/cancel_question.h"
#include "res/resource.h"
#include "site_addresses.h"
#include "ui/dialog_controls.h"
#include "ui/message_box.h"
#include "ui/message_list.h"

namespace plenvok::app {

namespace {

// Capacity of a record's path field in UTF-16 units, terminator included. fitsRecord and the limit
// named in refuseLongPath's message both derive from it.
constexpr size_t kPathUnits = plenvok::kPathUnits;

// Aggregate initialisation: the ids must stay in the member order of ui::JobProgress::Controls.
const ui::JobProgress::Controls kProgressControls{IDC_MESSAGES,    IDC_STAGE_BAR,       IDC_STAGE_PERCENT,
                                                  IDC_OVERALL_BAR, IDC_OVERALL_PERCENT, IDC_STATUS};

}  // namespace

// The page keeps references to `shared` and its libraries, so the shared state must outlive the
// page.
OperationPage::OperationPage(int templateId, SharedState& shared, std::vector<ui::StatusText> statusTable,
                             const wchar_t* outputName)
    : ui::PropertyPage(templateId),
      shared_(shared),
      libraries_(shared.libraries),
      progress_(kProgressControls, std::move(statusTable)),
      outputName_(outputName) {
  addLink(IDC_LINK_WEB, site::kProductWebSite, site::kProductWebSiteText);
  addLink(IDC_LINK_SALES_MAIL, site::kSalesMail, site::kSalesMailText);
  // Every job end goes through onJobEnded, failed or not, and onJobEnded always tells the sheet.
  runner_.onFinished = [this](int result) { onJobEnded(result); };
}

// The comparison is strict, so the longest accepted path still leaves the last unit of the field
// for the terminator that copyRecordText writes.
bool OperationPage::fitsRecord(const std::wstring& path) { return path.size() < kPathUnits; }

bool OperationPage::fileExists(const std::wstring& path) {
  WIN32_FILE_ATTRIBUTE_DATA status;
  // An empty path is refused before the system call. Any failure of GetFileAttributesExW, or a
  // directory, counts as no file.
  return !path.empty() && GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &status) &&
         !(status.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY);
}

// Every step needs hwnd(), so this belongs in the page's initialisation, not in the constructor.
void OperationPage::initOperationPage(const ui::ToolTipParams& toolTipParams, const std::vector<int>& toolIds,
                                      std::vector<int> idleControls, const std::vector<std::wstring>& log) {
  progress_.attach(hwnd());
  runner_.attach(hwnd());
  runner_.setControls(std::move(idleControls), {IDC_ABORT});

  toolTip_.setParams(toolTipParams);
  toolTip_.create(hwnd());
  toolTip_.setFixedWidth(300, 350);
  for (int id : toolIds) toolTip_.addTool(hwnd(), id);
  toolTip_.activate(true);

  HWND list = item(IDC_MESSAGES);
  ui::keepHorizontalExtent(list);
  for (const std::wstring& line : log) SendMessageW(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(line.c_str()));
}

void OperationPage::attachCombo(ui::HistoryCombo& combo, int id) {
  combo.attach(item(id));
  addReflector(combo);
}

// Only a click of Abort is handled; any other command returns false and goes on to the base page's
// handling.
bool OperationPage::onCommand(int id, UINT code, HWND) {
  if (id != IDC_ABORT || code != BN_CLICKED) return false;
  onAbort();
  return true;
}

// The description is set again before each relayed message; relayEvent lets the tooltip see the
// mouse traffic of the tools.
bool OperationPage::preTranslateMessage(MSG& message) {
  toolTip_.setDescription(std::wstring(L"Press F1 for more details or visit us online at ") + site::kProductWebSite);
  toolTip_.relayEvent(message);
  // An Escape or Ctrl+Break key-down is dispatched first and then leads to onAbort; true marks the
  // message as handled.
  if (message.message == WM_KEYDOWN && (message.wParam == VK_ESCAPE || message.wParam == VK_CANCEL)) {
    DispatchMessageW(&message);
    onAbort();
    return true;
  }
  return false;
}

// The app:: qualification reaches the free function, since the unqualified name would find this
// member.
bool OperationPage::askToCancelJob() { return app::askToCancelJob(runner_, hwnd()); }

// While busy, only the cancel question is asked. Otherwise a close request is posted, so the sheet
// handles it after the current message returns. Without a parent, nothing happens.
void OperationPage::onAbort() {
  if (runner_.busy()) {
    askToCancelJob();
    return;
  }
  // The sheet asks "Do you want to close the application?" and ends the
  // program on Yes; it also knows whether another page still runs a job.
  if (HWND sheet = GetParent(hwnd())) PostMessageW(sheet, WM_SYSCOMMAND, SC_CLOSE, 0);
}

void OperationPage::showHints(const std::wstring& hints) { ui::setItemText(hwnd(), IDC_HINTS, hints); }

// Ignored while a job runs, so a check that updates the page cannot enable Start mid-job.
void OperationPage::enableStart(int startId, bool enable) {
  if (!runner_.busy()) EnableWindow(item(startId), enable);
}

// The flags and the display are reset before the worker exists, so nothing from the previous job
// can reach this one. On false, no job runs.
bool OperationPage::runJob(std::function<int()> job) {
  jobReportedError_ = false;
  jobCancelled_ = false;
  progress_.reset();
  return runner_.start(std::move(job));
}

void OperationPage::onJobEnded(int result) {
  // A destroyed page gets no lines, but the sheet is still told. Example: after a cancel,
  // onJobReport set both flags, so no failure line is added and the status reads "Canceled! The
  // target file was not written."
  if (IsWindow(hwnd()) && !succeeded(result)) {
    // The library says nothing of its own about some failures (an archive
    // it cannot read, a file it cannot open): without this line the user
    // would not learn why the job failed.
    if (!jobReportedError_) progress_.addLine(failureText(result));
    progress_.showStatus(std::wstring(jobCancelled_ ? L"Canceled!" : L"Failed!") + L" The " + outputName_ +
                         L" was not written.");
  }
  tellSheetJobEnded();
}

// Runs on the worker. The error flag is set before the window check, so it counts even once the
// page is gone. Returns 0 until the runner's checkpoint reports a cancel request; after that it
// returns `cancelValue`.
int OperationPage::onJobReport(const std::wstring& text, bool reportsError, double stagePercent, int overallPercent,
                               const std::wstring& cancelText, int cancelValue) {
  if (reportsError) jobReportedError_ = true;
  if (IsWindow(hwnd())) {
    if (!text.empty()) progress_.addLine(text);
    progress_.report(stagePercent, overallPercent);
  }
  if (!runner_.checkpoint()) return 0;
  jobReportedError_ = true;  // the cancel line tells how the job ends
  jobCancelled_ = true;
  // An empty cancel text adds no line; the status is cleared either way.
  if (!cancelText.empty()) progress_.addLine(cancelText);
  progress_.clearStatusForCancel();
  return cancelValue;
}

// Returns true when the path is refused, so the caller stops. Example: `what` "Source" and a
// 400-character path give "Source path is too long (400 characters)", followed by the limit of
// kPathUnits - 1.
bool OperationPage::refuseLongPath(const std::wstring& path, const wchar_t* what) {
  if (fitsRecord(path)) return false;
  const std::wstring text = std::wstring(what) + L" path is too long (" + std::to_wstring(path.size()) +
                            L" characters). Plenvok\u2122 accepts paths of up to " +
                            std::to_wstring(kPathUnits - 1) + L" characters:\n" + path;
  showError(text.c_str());
  return true;
}

void OperationPage::showError(const wchar_t* text) { ui::showMessageBox(hwnd(), text, L"Error", MB_OK | MB_ICONERROR); }

// Only the combo whose id equals selectionEndingId_ reads its selection; any other combo, or one
// with no selection, gives its edit text.
std::wstring OperationPage::pathText(int comboId) const {
  HWND combo = item(comboId);
  const LRESULT selected = comboId == selectionEndingId_ ? SendMessageW(combo, CB_GETCURSEL, 0, 0) : CB_ERR;
  if (selected == CB_ERR) return ui::windowText(combo);
  const LRESULT length = SendMessageW(combo, CB_GETLBTEXTLEN, selected, 0);
  // CB_GETLBTEXTLEN excludes the terminator, hence the extra unit. Example: an 8-character entry
  // gets a 9-unit buffer, CB_GETLBTEXT copies 8, and the resize drops the NUL. A CB_ERR length or
  // copy gives an empty text.
  std::wstring text(length > 0 ? static_cast<size_t>(length) + 1 : 1, L'\0');
  const LRESULT copied = SendMessageW(combo, CB_GETLBTEXT, selected, reinterpret_cast<LPARAM>(text.data()));
  text.resize(copied > 0 ? static_cast<size_t>(copied) : 0);
  return text;
}

// Histories are stored in the order given. An empty target text leaves the shared last target path
// unchanged.
void OperationPage::saveHistories(std::initializer_list<ui::HistoryCombo*> combos, const ui::HistoryCombo& target) {
  for (ui::HistoryCombo* combo : combos) combo->storeEntries();
  shared_.publishTargetPath(target.text());
}

}  // namespace plenvok::app
