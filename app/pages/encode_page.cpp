/*
 * The Encode page's logic, plus free helpers that build a patch path, switch the Thalvex mark in
 * it, read a file's version resource and word encoder failures. Every edit or list pick in a path
 * combo re-checks that field, refreshes the hints and sets whether Encode is enabled. The version
 * numbers found while checking are kept in sourceFileVersion_ and targetFileVersion_ and later
 * copied into job_.callerData. startJob fills job_ and runs the encoder on the runner. The static
 * callback turns its context back into the page, which startJob stored as userData, and forwards
 * each report to onJobReport.
 */
#include "pages/encode_page.h"

#include <commctrl.h>
#include <commdlg.h>
#include <shlobj.h>

#include <cwchar>
#include <vector>

#include "res/resource.h"
#include "ui/dialog_controls.h"
#include "ui/message_box.h"

namespace plenvok::app {

namespace {

// Handed to OperationPage as this page's status texts, each paired with a number.
const std::vector<ui::StatusText> kEncodeStatus = {
    {5, L"StartUp!"},
    {16, L"Loading..."},
    {21, L"Computing..."},
    {32, L"Writing..."},
    {37, L"Parsing..."},
    {48, L"Computing Plenvok\u2122 binary diff file..."},
    {49, L"Computing Thalvex\u2122 binary diff file..."},
    {53, L"Updating..."},
    {69, L"Finalizing..."},
    {80, L"Closing up..."},
    {100, L"Done!"},
};

constexpr wchar_t kAllOk[] = L"All OK! Press Encode to create the Plenvok patch...";
constexpr wchar_t kPatchExtension[] = L".Plenvok";
constexpr wchar_t kThalvexMark[] = L".tvn";
// The version edits are limited to kVersionUnits - 1, that is 31 characters, leaving one unit for
// a terminator.
constexpr int kVersionUnits = 32;

// Position just behind the folder part of a path (drive and directory).
size_t nameStart(const std::wstring& path) {
  // Drive colons count as separators too: "C:\dir\a.exe" gives 7, "C:a.exe" gives 2, and "a.exe"
  // gives 0, so its folder is empty.
  const size_t separator = path.find_last_of(L"\\/:");
  return separator == std::wstring::npos ? 0 : separator + 1;
}
std::wstring folderOf(const std::wstring& path) { return path.substr(0, nameStart(path)); }
std::wstring nameOf(const std::wstring& path) { return path.substr(nameStart(path)); }

}  // namespace

// Only the folder of the current patch path is kept; its name is replaced. Example: source
// "C:\old\app.exe", target "D:\new\app.exe" and an empty patch give "D:\new\app.exe.Plenvok". With
// every input empty the result is empty, with no extension.
std::wstring composePatchPath(const std::wstring& source, const std::wstring& target, const std::wstring& patch) {
  std::wstring name = nameOf(target);
  if (name.empty()) name = nameOf(source);
  std::wstring folder = folderOf(patch);
  if (folder.empty()) folder = folderOf(target);
  if (folder.empty()) folder = folderOf(source);
  std::wstring path = folder + name;
  if (!path.empty()) path += kPatchExtension;
  return path;
}

// The mark is found anywhere in the path. "a.Plenvok" becomes "a.Plenvok.tvn" for Thalvex, and a
// path that already has the mark is kept. For the standard engine everything from the first ".tvn"
// on is dropped, so "x.tvn.Plenvok" becomes "x".
std::wstring patchPathForEngine(const std::wstring& patch, bool thalvex) {
  const size_t mark = patch.find(kThalvexMark);
  if (thalvex) return mark == std::wstring::npos ? patch + kThalvexMark : patch;
  return mark == std::wstring::npos ? patch : patch.substr(0, mark);
}

// Asks for the size first, then reads the block. Any failure, a short block or a wrong fixed-info
// signature returns empty and leaves high and low untouched.
std::wstring fileVersionText(const std::wstring& path, uint32_t* high, uint32_t* low) {
  DWORD handle = 0;
  const DWORD size = GetFileVersionInfoSizeW(path.c_str(), &handle);
  if (!size) return {};
  std::vector<BYTE> data(size);
  VS_FIXEDFILEINFO* info = nullptr;
  UINT length = 0;
  if (!GetFileVersionInfoW(path.c_str(), 0, size, data.data()) ||
      !VerQueryValueW(data.data(), L"\\", reinterpret_cast<void**>(&info), &length) || !info ||
      length < sizeof *info || info->dwSignature != 0xFEEF04BD)
    return {};
  // The outputs are written only on success; checkFile zeroes them beforehand, so a file with no
  // version resource sends 0 and 0.
  if (high) *high = info->dwFileVersionMS;
  if (low) *low = info->dwFileVersionLS;
  wchar_t text[64];
  // Example: MS 0x00010002 and LS 0x00030004 give "1.02.003.0004".
  swprintf(text, 64, L"%d.%02d.%03d.%04d", HIWORD(info->dwFileVersionMS), LOWORD(info->dwFileVersionMS),
           HIWORD(info->dwFileVersionLS), LOWORD(info->dwFileVersionLS));
  return text;
}

std::wstring encodeFailureText(int result) {
  // Only kEncodeEmptyPath gets its own reason; every other result shares the generic one.
  const wchar_t* reason = result == plenvok::kEncodeEmptyPath
                              ? L"a path is empty"
                              : L"an input file could not be read, or the Plenvok\u2122 file could not be written";
  return std::wstring(L"ERROR: Plenvok\u2122 Engine could not encode: ") + reason + L"! (result " +
         std::to_wstring(result) + L")";
}

EncodePage::EncodePage(SharedState& shared)
    : OperationPage(IDD_ENCODE, shared, kEncodeStatus, L"Plenvok\u2122 file") {}

// The job thread reads job_ and calls back into this page, so both must outlive it.
EncodePage::~EncodePage() { runner_.cancelAndWait(); }

BOOL EncodePage::onInitDialog() {
  attachCombo(sourceCombo_, IDC_ENCODE_SOURCE);
  attachCombo(targetCombo_, IDC_ENCODE_TARGET);
  attachCombo(patchCombo_, IDC_ENCODE_PATCH);
  for (int id : {IDC_ENCODE_SOURCE_VERSION, IDC_ENCODE_TARGET_VERSION})
    SendDlgItemMessageW(hwnd(), id, EM_LIMITTEXT, kVersionUnits - 1, 0);

  // Index 0 is the standard engine and any index above 0 means Thalvex, both in onEngineChosen and
  // in job_.engine.
  for (const wchar_t* engine : {L"Disable", L"Enable"})
    SendDlgItemMessageW(hwnd(), IDC_ENCODE_ENGINE, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(engine));
  for (const wchar_t* priority : {L"REALTIME", L"HIGH", L"ABOVE_NORMAL", L"NORMAL", L"BELOW_NORMAL"})
    SendDlgItemMessageW(hwnd(), IDC_ENCODE_PRIORITY, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(priority));
  // startJob sends the selected index itself as job_.priority, so this string order defines the
  // values; index 2 (ABOVE_NORMAL) is the default.
  SendDlgItemMessageW(hwnd(), IDC_ENCODE_PRIORITY, CB_SETCURSEL, 2, 0);
  SendDlgItemMessageW(hwnd(), IDC_ENCODE_ENGINE, CB_SETCURSEL, 0, 0);

  initOperationPage(ui::balloonToolTipParams(),
                    {IDC_ENCODE_SOURCE, IDC_ENCODE_TARGET, IDC_ENCODE_PATCH, IDC_ENCODE_SOURCE_BROWSE,
                     IDC_ENCODE_TARGET_BROWSE, IDC_ENCODE_PATCH_BROWSE, IDC_ENCODE_SOURCE_VERSION,
                     IDC_ENCODE_TARGET_VERSION, IDC_ENCODE_ENGINE, IDC_ENCODE_PRIORITY, IDC_HINTS, IDC_MESSAGES,
                     IDC_ABORT, IDC_STAGE_BAR, IDC_OVERALL_BAR},
                    {IDC_ENCODE_START, IDC_ENCODE_PRIORITY, IDC_ENCODE_ENGINE, IDC_ENCODE_PATCH, IDC_ENCODE_TARGET,
                     IDC_ENCODE_SOURCE, IDC_ENCODE_SOURCE_BROWSE, IDC_ENCODE_TARGET_BROWSE, IDC_ENCODE_PATCH_BROWSE},
                    shared_.encoderLog);
  enableStart(IDC_ENCODE_START, validateAll());
  return TRUE;
}

bool EncodePage::onSetActive() {
  // Once the user has typed a patch path, the history is not reloaded over it when the page
  // becomes active again.
  if (!patchCombo_.userEdited) patchCombo_.loadEntries(L"DeltaFilePath_");
  targetCombo_.loadEntries(L"TargetFilePathCombo_");
  sourceCombo_.loadEntries(L"InitialFilePathCombo_");
  enableStart(IDC_ENCODE_START, validateAll());
  return true;
}

bool EncodePage::onKillActive() {
  saveHistories({&patchCombo_, &targetCombo_, &sourceCombo_}, targetCombo_);
  return true;
}

// The checks stop at the first failure: empty, then missing. Each problem is appended to
// hintsText_ so that several checks can add up. The version edit is enabled only when the file has
// no version resource, so the user types one in that case.
bool EncodePage::checkFile(const FileCheck& check, uint32_t version[2]) {
  const std::wstring path = pathText(check.comboId);
  if (path.empty()) {
    hintsText_ += check.emptyText;
    return false;
  }
  if (!fileExists(path)) {
    hintsText_ += check.missingText;
    return false;
  }
  version[0] = version[1] = 0;
  const std::wstring text = fileVersionText(path, &version[0], &version[1]);
  ui::setItemText(hwnd(), check.versionId, text.empty() ? check.defaultVersion : text);
  EnableWindow(item(check.versionId), text.empty());
  return true;
}

const EncodePage::FileCheck EncodePage::kSourceCheck{
    IDC_ENCODE_SOURCE, IDC_ENCODE_SOURCE_VERSION, L"Source filename cannot be empty!\n",
    L"Source file does not exist!\n", L"v1.1"};
const EncodePage::FileCheck EncodePage::kTargetCheck{
    IDC_ENCODE_TARGET, IDC_ENCODE_TARGET_VERSION, L"Target filename cannot be empty!\n",
    L"Target file does not exist!\n", L"v1.2"};

bool EncodePage::validateFile(const FileCheck& check, uint32_t version[2]) {
  // Clearing first means the hints show only this file's problems, not the last full check's.
  hintsText_.clear();
  const bool valid = checkFile(check, version);
  if (hintsText_.empty()) hintsText_ = kAllOk;
  showHints(hintsText_);
  if (!valid || !libraries_.encodeMain) return false;
  composePatchPath();
  return true;
}

bool EncodePage::validatePatch() {
  hintsText_.clear();
  const bool hasPatch = !pathText(IDC_ENCODE_PATCH).empty();
  if (!hasPatch) hintsText_ += L"Delta file name cannot be null! Please add or correct the filename to continue.\n";
  if (hintsText_.empty()) hintsText_ = L"You may press 'Encode' button to create the Plenvok patch...";
  showHints(hintsText_);
  return hasPatch && libraries_.encodeMain;
}

bool EncodePage::validateAll() {
  hintsText_.clear();
  // Both files are checked before either result is used, so the hints can list the source's and
  // the target's problems together.
  const bool source = checkFile(kSourceCheck, sourceFileVersion_);
  const bool target = checkFile(kTargetCheck, targetFileVersion_);
  // The path is composed before the patch text is checked, so that the hints
  // do not call a patch path missing that has just been filled in.
  if (source && target && libraries_.encodeMain) composePatchPath();
  const bool hasPatch = !pathText(IDC_ENCODE_PATCH).empty();
  if (!hasPatch) hintsText_ += L"Delta file name cannot be null!\n";
  if (!libraries_.encodeMain) hintsText_ += L"Exported function not found. DLL not loaded?";
  if (hintsText_.empty()) hintsText_ = kAllOk;
  showHints(hintsText_);
  return source && target && hasPatch && libraries_.encodeMain;
}

// Overwrites whatever is in the patch combo with the composed path, keeping only its folder.
void EncodePage::composePatchPath() {
  const std::wstring path =
      app::composePatchPath(pathText(IDC_ENCODE_SOURCE), pathText(IDC_ENCODE_TARGET), pathText(IDC_ENCODE_PATCH));
  SetWindowTextW(patchCombo_.hwnd(), path.c_str());
}

void EncodePage::onEngineChosen() {
  const bool thalvex = SendDlgItemMessageW(hwnd(), IDC_ENCODE_ENGINE, CB_GETCURSEL, 0, 0) > 0;
  const std::wstring patch = patchCombo_.text();
  const std::wstring chosen = patchPathForEngine(patch, thalvex);
  if (chosen != patch) SetWindowTextW(patchCombo_.hwnd(), chosen.c_str());
}

bool EncodePage::onCommand(int id, UINT code, HWND control) {
  // CBN_EDITCHANGE comes from typing, CBN_SELENDOK from picking an entry in the list.
  const bool comboChanged = code == CBN_EDITCHANGE || code == CBN_SELENDOK;
  switch (id) {
    case IDC_ENCODE_SOURCE:
    case IDC_ENCODE_TARGET:
    case IDC_ENCODE_PATCH: {
      if (!comboChanged) return false;
      // Marks the combo whose list pick is being handled, for the length of the validation only;
      // it is cleared below so later reads are unaffected.
      selectionEndingId_ = code == CBN_SELENDOK ? id : 0;
      bool enable;
      if (id == IDC_ENCODE_SOURCE) {
        enable = validateFile(kSourceCheck, sourceFileVersion_);
      } else if (id == IDC_ENCODE_TARGET) {
        enable = validateFile(kTargetCheck, targetFileVersion_);
      } else {
        // Stops onSetActive from reloading the patch history over the typed text.
        patchCombo_.userEdited = 1;
        enable = validatePatch();
      }
      selectionEndingId_ = 0;
      enableStart(IDC_ENCODE_START, enable);
      return true;
    }
    case IDC_ENCODE_ENGINE:
      if (code != CBN_SELENDOK) return false;
      onEngineChosen();
      return true;
    case IDC_ENCODE_SOURCE_BROWSE:
    case IDC_ENCODE_TARGET_BROWSE:
      if (code != BN_CLICKED) return false;
      browseForFile(id == IDC_ENCODE_SOURCE_BROWSE ? sourceCombo_ : targetCombo_, id == IDC_ENCODE_SOURCE_BROWSE);
      return true;
    case IDC_ENCODE_PATCH_BROWSE:
      if (code != BN_CLICKED) return false;
      browseForPatchFolder();
      return true;
    case IDC_ENCODE_START:
      if (code != BN_CLICKED) return false;
      startJob();
      return true;
    default:
      return OperationPage::onCommand(id, code, control);
  }
}

void EncodePage::browseForFile(ui::HistoryCombo& combo, bool source) {
  // A 32768-unit buffer leaves room for long paths.
  std::vector<wchar_t> file(32768, L'\0');
  OPENFILENAMEW dialog{};
  dialog.lStructSize = sizeof dialog;
  dialog.hwndOwner = hwnd();
  dialog.lpstrFilter = L"All Files(*.*)\0*.*\0";
  dialog.lpstrFile = file.data();
  dialog.nMaxFile = static_cast<DWORD>(file.size());
  dialog.Flags = OFN_EXPLORER | OFN_OVERWRITEPROMPT | OFN_HIDEREADONLY;
  if (GetOpenFileNameW(&dialog)) combo.pushEntry(file.data());
  // Runs even if the dialog was cancelled; validateAll below then replaces these hints and sets
  // the Encode button from every field.
  if (source)
    validateFile(kSourceCheck, sourceFileVersion_);
  else
    validateFile(kTargetCheck, targetFileVersion_);
  enableStart(IDC_ENCODE_START, validateAll());
}

namespace {
int CALLBACK preselectFolder(HWND dialog, UINT message, LPARAM, LPARAM folder) {
  // The folder pointer stays valid because browseForPatchFolder's string outlives
  // SHBrowseForFolderW.
  if (message == BFFM_INITIALIZED) SendMessageW(dialog, BFFM_SETSELECTIONW, TRUE, folder);
  return 0;
}
}  // namespace

void EncodePage::browseForPatchFolder() {
  std::wstring folder = folderOf(patchCombo_.text());
  // With no folder in the patch path, the dialog opens at the current directory.
  if (folder.empty()) {
    std::vector<wchar_t> current(MAX_PATH * 4, L'\0');
    GetCurrentDirectoryW(static_cast<DWORD>(current.size()), current.data());
    folder = current.data();
  }
  BROWSEINFOW browse{};
  browse.hwndOwner = hwnd();
  browse.lpszTitle = L"Browse for Delta folder...";
  browse.ulFlags = BIF_NEWDIALOGSTYLE | BIF_RETURNONLYFSDIRS;
  browse.lpfn = preselectFolder;
  browse.lParam = reinterpret_cast<LPARAM>(folder.c_str());
  PIDLIST_ABSOLUTE chosen = SHBrowseForFolderW(&browse);
  if (!chosen) return;
  std::vector<wchar_t> path(32768, L'\0');
  const bool named = SHGetPathFromIDListEx(chosen, path.data(), static_cast<DWORD>(path.size()), GPFIDL_DEFAULT);
  // The shell allocates the returned item list, so it is freed with CoTaskMemFree whether or not a
  // path was obtained.
  CoTaskMemFree(chosen);
  if (!named) return;
  std::wstring patch = path.data();
  // Drops a trailing backslash so that a root such as "C:\" does not end up with a doubled
  // separator.
  if (!patch.empty() && patch.back() == L'\\') patch.pop_back();
  patchCombo_.pushEntry(patch + L"\\QnArchive.qpatch");
}

void EncodePage::startJob() {
  // A second press while a job runs is ignored, so job_ is never refilled under a running job.
  if (runner_.busy()) return;
  if (!libraries_.encodeMain) {
    showError(L"FATAL ERROR: Exported function not found.");
    return;
  }
  const std::wstring sourceVersion = ui::itemText(hwnd(), IDC_ENCODE_SOURCE_VERSION);
  const std::wstring targetVersion = ui::itemText(hwnd(), IDC_ENCODE_TARGET_VERSION);
  const std::wstring patch = patchCombo_.text();
  // All three paths enter their histories before any check, so a path that is refused below is
  // still remembered.
  patchCombo_.pushEntry(patch);
  const std::wstring source = sourceCombo_.text();
  sourceCombo_.pushEntry(source);
  const std::wstring target = targetCombo_.text();
  targetCombo_.pushEntry(target);

  if (patch.empty()) return showError(L"No files selected");
  if (refuseLongPath(source, L"The source") || refuseLongPath(target, L"The target") ||
      refuseLongPath(patch, L"The Plenvok\u2122 file"))
    return;
  if (!fileExists(source)) return showError(L"Initial file does not exist");
  if (!fileExists(target)) return showError(L"Target file does not exist");

  // Resetting the whole record means no field from an earlier job carries over.
  job_ = plenvok::EncodeJobParams{};
  job_.versionMajor = plenvok::kVersionMajor;
  job_.versionMinor = plenvok::kVersionMinor;
  job_.versionBuild = plenvok::kVersionBuild;
  job_.engine = static_cast<uint8_t>(SendDlgItemMessageW(hwnd(), IDC_ENCODE_ENGINE, CB_GETCURSEL, 0, 0) > 0);
  job_.stageMessages = 0;
  job_.level = 4;
  const LRESULT priority = SendDlgItemMessageW(hwnd(), IDC_ENCODE_PRIORITY, CB_GETCURSEL, 0, 0);
  // With no selection, the library's normal priority is sent instead of CB_ERR.
  job_.priority = static_cast<uint16_t>(priority == CB_ERR ? plenvok::kNormalPriority : priority);
  copyRecordText(job_.sourcePath, source);
  copyRecordText(job_.targetPath, target);
  copyRecordText(job_.patchPath, patch);
  copyRecordText(job_.sourceVersion, sourceVersion);
  copyRecordText(job_.targetVersion, targetVersion);
  // These are the numeric versions from the last checkFile of each file, not the text in the
  // version edits.
  job_.callerData[0] = sourceFileVersion_[0];
  job_.callerData[1] = sourceFileVersion_[1];
  job_.callerData[2] = targetFileVersion_[0];
  job_.callerData[3] = targetFileVersion_[1];
  job_.userData = this;
  job_.ownerWindow = hwnd();
  job_.callback = onEncodeCallback;

  // The lambda uses job_ through this, so the record must stay unchanged and alive until the job
  // ends; runJob returning false means no thread was started.
  if (!runJob([this] { return libraries_.encodeMain(&job_); }))
    showError(L"Unable to create Encoding Thread");
}

int32_t PLENVOK_STDCALL EncodePage::onEncodeCallback(uint32_t messageId, uint32_t,
                                                                              double stagePercent,
                                                                              uint32_t overallPercent, void* context) {
  auto& page = *static_cast<EncodePage*>(context);
  // The library's message id is turned into its text and error flag. The cancel text and
  // kEncodeCancel are passed along too, and onJobReport's answer goes back to the library.
  return page.onJobReport(page.libraries_.encodeText(messageId), plenvok::isEncodeErrorMessage(messageId), stagePercent,
                          static_cast<int>(overallPercent),
                          page.libraries_.encodeText(plenvok::kEncodeMsgStandardCanceled), plenvok::kEncodeCancel);
}

}  // namespace plenvok::app
