/*
 * Runs the decode page. Three history combos (source, patch, target) feed validateAll, which
 * writes hints and enables Start only when both input files exist, a target is named and the
 * decode entry is bound. startJob checks the paths again, fills the job record and hands the
 * library call to the base's runner on a worker thread. Progress comes back through
 * onDecodeCallback, which finds its page through a thread-local set around the call. Histories are
 * reloaded when the page becomes active and saved when it is left.
 */
#include "pages/decode_page.h"

#include <commctrl.h>

#include <vector>

#include "res/resource.h"
#include "ui/dialog_controls.h"
#include "ui/message_box.h"

namespace plenvok::app {

namespace {

// Overall percentages paired with stage texts, in rising order, handed to the base page.
const std::vector<ui::StatusText> kDecodeStatus = {
    {5, L"StartUp!"},      {16, L"Writing..."},   {21, L"Loading..."},
    {32, L"Computing CRC..."}, {37, L"Parsing..."}, {48, L"Constructing new file..."},
    {69, L"Finalizing..."}, {80, L"Closing up..."}, {100, L"Done!"},
};

// The record's user data is 32 bits wide, too narrow for a page in 64-bit
// builds: the callback finds its page through the worker thread instead.
thread_local DecodePage* jobPage = nullptr;

}  // namespace

// For example, a result of 3 gives "…could not decode: <library text>! (result 3)".
std::wstring decodeFailureText(int result) {
  return std::wstring(L"ERROR: Plenvok\u2122 Engine could not decode: ") +
         reinterpret_cast<const wchar_t*>(plenvok::decodeResultText(result)) + L"! (result " +
         std::to_wstring(result) + L")";
}

DecodePage::DecodePage(SharedState& shared) : OperationPage(IDD_DECODE, shared, kDecodeStatus, L"target file") {}

// Waiting here keeps the worker from reaching job_ or the page after the page is destroyed.
DecodePage::~DecodePage() { runner_.cancelAndWait(); }

BOOL DecodePage::onInitDialog() {
  attachCombo(sourceCombo_, IDC_DECODE_SOURCE);
  attachCombo(patchCombo_, IDC_DECODE_PATCH);
  attachCombo(targetCombo_, IDC_DECODE_TARGET);
  initOperationPage(ui::iconToolTipParams(),
                    {IDC_DECODE_SOURCE, IDC_DECODE_PATCH, IDC_DECODE_TARGET, IDC_DECODE_START, IDC_HINTS,
                     IDC_MESSAGES, IDC_ABORT, IDC_STAGE_BAR, IDC_OVERALL_BAR},
                    {IDC_DECODE_START, IDC_DECODE_SOURCE, IDC_DECODE_PATCH, IDC_DECODE_TARGET}, shared_.decoderLog);
  enableStart(IDC_DECODE_START, validateAll());
  return TRUE;
}

bool DecodePage::onSetActive() {
  patchCombo_.loadEntries(L"DeltaFilePath_");
  sourceCombo_.loadEntries(L"InitialFilePathCombo_");
  // Once the user has typed or picked a target, it is no longer reloaded, so the edit survives
  // page switches.
  if (!targetCombo_.userEdited) {
    targetCombo_.loadEntries(L"TargetFilePathCombo_DECODED");
    // The file last used as a target on any page is the one to rebuild; with
    // none yet, the combo keeps the text it restored.
    if (!shared_.lastTargetPath.empty()) SetWindowTextW(targetCombo_.hwnd(), shared_.lastTargetPath.c_str());
  }
  enableStart(IDC_DECODE_START, validateAll());
  return true;
}

bool DecodePage::onKillActive() {
  saveHistories({&sourceCombo_, &targetCombo_, &patchCombo_}, targetCombo_);
  return true;
}

bool DecodePage::validateAll() {
  // Hints accumulate one line per problem. For example, a missing source file plus an empty target
  // gives two lines, and Start stays disabled.
  hintsText_.clear();
  const std::wstring source = pathText(IDC_DECODE_SOURCE);
  const std::wstring target = pathText(IDC_DECODE_TARGET);
  const std::wstring patch = pathText(IDC_DECODE_PATCH);
  bool sourceValid = !source.empty();
  if (sourceValid && !fileExists(source)) {
    hintsText_ = L"Initial file does not exist! Please add or correct the filename to continue.\n";
    sourceValid = false;
  }
  if (target.empty())
    hintsText_ += L"Target file name cannot be null! Please add or correct the filename to continue.\n";
  bool patchValid = !patch.empty();
  if (patchValid && !fileExists(patch)) {
    hintsText_ += L"Plenvok\u2122 file does not exist! Please add or correct the filename to continue.\n";
    patchValid = false;
  }
  if (!libraries_.decodeMain) hintsText_ += L"FATAL ERROR: Exported function not found. DLL not loaded?";
  // The ready hint appears only when no problem line was written.
  if (hintsText_.empty()) hintsText_ = L"You may press 'Decode' button to extract Plenvok\u2122 patch...";
  showHints(hintsText_);
  return sourceValid && !target.empty() && patchValid && libraries_.decodeMain;
}

bool DecodePage::onCommand(int id, UINT code, HWND control) {
  switch (id) {
    case IDC_DECODE_SOURCE:
    case IDC_DECODE_PATCH:
    case IDC_DECODE_TARGET:
      if (code != CBN_EDITCHANGE && code != CBN_SELENDOK) return false;
      if (id == IDC_DECODE_TARGET) targetCombo_.userEdited = 1;
      // The id is set only for the validation a list selection triggers, and cleared right after
      // it.
      selectionEndingId_ = code == CBN_SELENDOK ? id : 0;
      enableStart(IDC_DECODE_START, validateAll());
      selectionEndingId_ = 0;
      return true;
    case IDC_DECODE_START:
      if (code != BN_CLICKED) return false;
      startJob();
      return true;
    default:
      return OperationPage::onCommand(id, code, control);
  }
}

void DecodePage::startJob() {
  // A second Start while a job runs is ignored.
  if (runner_.busy()) return;
  if (!libraries_.decodeMain) return showError(L"FATAL ERROR: Exported function not found.");
  const std::wstring patch = patchCombo_.text();
  const std::wstring source = sourceCombo_.text();
  const std::wstring target = targetCombo_.text();
  if (patch.empty()) return showError(L"No files selected");
  if (refuseLongPath(source, L"The source") || refuseLongPath(target, L"The target") ||
      refuseLongPath(patch, L"The Plenvok\u2122 file"))
    return;
  if (!fileExists(source)) return showError(L"Initial file does not exist!");
  // Answering No to the overwrite question leaves the page as it was.
  if (fileExists(target) && ui::showMessageBox(hwnd(), L"Target file already exist! Overwrite?",
                                               L"Plenvok\u2122 Warning!", MB_YESNO | MB_ICONWARNING) != IDYES)
    return;

  // The record is reset first, so no field from an earlier job remains.
  job_ = plenvok::DecodeJobParams{};
  job_.recordTag = plenvok::kDecodeRecordTag;
  job_.priority = 0;  // the page offers no choice: the decoder's highest class
  copyRecordText(job_.sourcePath, source);
  copyRecordText(job_.targetPath, target);
  copyRecordText(job_.patchPath, patch);
  job_.userData = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(this));
  job_.ownerWindow = hwnd();
  job_.installerCallback = nullptr;
  job_.progressCallback = onDecodeCallback;

  // The lambda runs on the worker thread. jobPage is set only for the duration of decodeMain, so
  // callbacks from that call find this page. If runJob fails, an error is shown.
  if (!runJob([this] {
        jobPage = this;
        const int result = libraries_.decodeMain(&job_);
        jobPage = nullptr;
        return result;
      }))
    showError(L"Unable to create Encoding Thread");
}

int PLENVOK_STDCALL DecodePage::onDecodeCallback(uint32_t messageId, uint32_t,
                                                                             double stagePercent,
                                                                             int32_t overallPercent, uint32_t,
                                                                             plenvok::WindowHandle) {
  // A callback from any other thread, or outside decodeMain, finds no page and gets 0.
  DecodePage* page = jobPage;
  if (!page) return 0;
  // The library receives the page's answer. The cancel message text and cancel code are passed
  // along so the base page can signal a cancellation.
  return page->onJobReport(page->libraries_.decodeText(static_cast<int>(messageId)),
                           plenvok::isDecodeErrorMessage(messageId), stagePercent, overallPercent,
                           page->libraries_.decodeText(plenvok::kDecodeMsgStandardCanceled), plenvok::kDecodeCancel);
}

}  // namespace plenvok::app
