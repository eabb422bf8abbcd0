// The Installer page's build: "Create Installer" fills the installer's
// settings record from the page, fingerprints the patch archive and has the
// encoder library write the installer, all on a worker thread; the progress
// and the outcome go to the page's build log, newest line on top.
#include "pages/installer_page.h"

#include <commctrl.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <vector>

#include "common/checksum.h"
#include "product_names.h"
#include "res/resource.h"
#include "ui/dialog_controls.h"
#include "ui/message_box.h"

namespace plenvok::app {

namespace {

constexpr size_t kFingerprintChunk = 22208;

// The last whole percentage the library reported, for the whole process.
std::atomic<int> lastReportedPercent{0};

template <typename... Args>
std::wstring format(const wchar_t* pattern, Args... args) {
  wchar_t line[1024];
  swprintf(line, std::size(line), pattern, args...);
  return line;
}

bool pathExists(const std::wstring& path) {
  return !path.empty() && GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

// Copies a text that is known to fit (with its terminating zero) into a field.
template <size_t N>
void copyField(char16_t (&field)[N], const std::wstring& text) {
  std::fill(std::begin(field), std::end(field), u'\0');
  std::copy(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(std::min(text.size(), N - 1)), field);
}

}  // namespace

void InstallerPage::log(const std::wstring& line) const {
  HWND list = item(IDC_SFX_LOG);
  SendMessageW(list, LB_INSERTSTRING, 0, reinterpret_cast<LPARAM>(line.c_str()));
}

// Paths and texts travel in fixed fields of the record; what does not fit is
// refused here, before anything is written, rather than cut.
std::wstring InstallerPage::checkBuildInput() const {
  const struct {
    const wchar_t* what;
    std::wstring text;
    size_t units;
  } fields[] = {
      {L"The installer path", installerPath_, plenvok::kPathUnits},
      {L"The patch path", patchPath_, plenvok::kPathUnits},
      {L"The product name", shownText(IDC_SFX_PRODUCT_NAME_ON, IDC_SFX_PRODUCT_NAME), plenvok::kInstallerTextUnits},
      {L"The product web link", shownText(IDC_SFX_WEB_LINK_ON, IDC_SFX_WEB_LINK), plenvok::kInstallerTextUnits},
      {L"The copyright", shownText(IDC_SFX_COPYRIGHT_ON, IDC_SFX_COPYRIGHT), plenvok::kInstallerTextUnits},
      {L"The company name", shownText(IDC_SFX_COMPANY_ON, IDC_SFX_COMPANY), plenvok::kInstallerTextUnits},
  };
  for (const auto& field : fields)
    if (field.text.size() >= field.units)
      return format(L"%ls has %zu characters; an installer holds at most %zu. Please shorten it to continue.",
                    field.what, field.text.size(), field.units - 1);
  return {};
}

void InstallerPage::fillRecord(const SYSTEMTIME& now) {
  plenvok::InstallerSettings& s = settings_;
  s.buildMinuteSecond = (uint32_t{now.wMinute} << 16) | now.wSecond;
  s.buildDayHour = (uint32_t{now.wDay} << 16) | now.wHour;
  s.buildMonthYear = (uint32_t{now.wMonth} << 16) | now.wYear;
  // "Automatic" gives the picker's automatic colour, the one its swatch and
  // the preview show.
  s.gradientStartColour = startColor_.shownColor();
  s.gradientEndColour = endColor_.shownColor();
  s.solidColour = solidColor_.shownColor();
  s.backgroundStyle = static_cast<uint32_t>(selection(IDC_SFX_BACKGROUND));
  s.backgroundFill = static_cast<uint32_t>(selection(IDC_SFX_COLOR_STYLE));
  s.windowAtStart = selection(IDC_SFX_AT_START) == 0 ? plenvok::kStartWithWindow : plenvok::kStartSilent;
  s.windowAtExit = selection(IDC_SFX_AT_EXIT) == 1 ? plenvok::kExitOnOk : plenvok::kExitWhenDone;
  copyField(s.installerPath, installerPath_);
  copyField(s.patchPath, patchPath_);
  copyField(s.productName, shownText(IDC_SFX_PRODUCT_NAME_ON, IDC_SFX_PRODUCT_NAME));
  copyField(s.productLink, shownText(IDC_SFX_WEB_LINK_ON, IDC_SFX_WEB_LINK));
  copyField(s.companyName, shownText(IDC_SFX_COMPANY_ON, IDC_SFX_COMPANY));
  copyField(s.copyright, shownText(IDC_SFX_COPYRIGHT_ON, IDC_SFX_COPYRIGHT));
  s.progressCallback = onBuildProgress;
  s.userData = reinterpret_cast<uintptr_t>(this);
  s.ownerWindow = hwnd();
  s.backUpTarget = checked(IDC_SFX_BACKUP) ? 1 : 0;
}

void InstallerPage::askToCancelJob() {
  ui::showMessageBox(hwnd(), L"The Plenvok\u2122 Patch Installer is being built. Please wait until it is done.",
                     kProductTitle, MB_OK | MB_ICONINFORMATION);
}

void InstallerPage::createInstaller() {
  SYSTEMTIME now;
  GetSystemTime(&now);
  if (!libraries_.encodeMakeSfx) {
    ui::showMessageBox(hwnd(), L"Missing DLL Interface", L"Error", MB_OK);
    return;
  }
  if (runner_.busy()) return;
  patchPath_ = ui::itemText(hwnd(), IDC_SFX_PATCH);
  installerPath_ = ui::itemText(hwnd(), IDC_SFX_INSTALLER);
  if (const std::wstring problem = checkBuildInput(); !problem.empty()) {
    ui::showMessageBox(hwnd(), problem.c_str(), L"Error", MB_OK | MB_ICONERROR);
    return;
  }
  if (pathExists(installerPath_) &&
      ui::showMessageBox(hwnd(), L"Target SFX file already exist! Overwrite?", L"Error", MB_YESNO) != IDYES)
    return;

  fillRecord(now);
  log(L"Initializing Make Plenvok Patch Updater (SFX)");
  buildResult_ = 0;
  if (!runner_.start([this] { return runBuild(); }))
    ui::showMessageBox(hwnd(), L"Unable to create Make SFX Thread", L"Error", MB_OK);
}

// Worker thread: Adler-32 of the whole archive, read in 22208-byte chunks.
// Returns 1 without a patch path and 2 without the fingerprint edit; a file
// that cannot be read leaves the fingerprint as it was and still counts.
int InstallerPage::fingerprintArchive() {
  if (patchPath_.empty()) return 1;
  if (!IsWindow(item(IDC_SFX_FINGERPRINT))) return 2;
  log(format(L"Calculating Adler32 on file '%ls', please wait...", patchPath_.c_str()));

  HANDLE file = CreateFileW(patchPath_.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                            FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
  if (file != INVALID_HANDLE_VALUE) {
    LARGE_INTEGER size{};
    GetFileSizeEx(file, &size);
    uint32_t sum = plenvok::kChecksumSeed;
    std::vector<uint8_t> chunk(kFingerprintChunk);
    uint64_t done = 0;
    DWORD got = 0;
    while (size.QuadPart > 0 && ReadFile(file, chunk.data(), static_cast<DWORD>(chunk.size()), &got, nullptr) && got) {
      sum = plenvok::adler32Update(sum, chunk.data(), got);
      done += got;
      SendMessageW(item(IDC_SFX_PROGRESS), PBM_SETPOS, static_cast<WPARAM>(done * 100 / static_cast<uint64_t>(size.QuadPart)), 0);
    }
    CloseHandle(file);
    if (size.QuadPart > 0 && sum != plenvok::kChecksumSeed) {
      fingerprint_ = sum;
      settings_.patchChecksum = sum;
    }
  }
  ui::setItemText(hwnd(), IDC_SFX_FINGERPRINT, format(L"0x%08X", fingerprint_));
  log(format(L"Done calculating Adler32 on file '%ls' [ADLER32 = 0x%08X]", patchPath_.c_str(), fingerprint_));
  return 0;
}

int InstallerPage::runBuild() {
  if (!IsWindow(hwnd())) return 1;
  if (const int step = fingerprintArchive(); step != 0) {
    ui::showMessageBox(hwnd(), L"Unable to complete finger printing on delta file!", L"Error fingerprinting files!",
                       MB_OK);
    buildResult_ = 7;
    return step;
  }
  const int result = libraries_.encodeMakeSfx(&settings_, plenvok::kRecordModeScrambled);
  const bool built = result == plenvok::kSfxOk;
  log(format(L"Done making Plenvok Patch Updater! Result = %d {%ls}", result, built ? L"Ok!" : L"with errors!"));
  buildResult_ = result;
  if (built) {
    log(format(L"Self Extracting Patch created ok! {Result = %d}", result));
    if (showInFolder) showInFolder(installerPath_);
  } else {
    log(format(L"Self Extracting Patch returned an error! {Result = %d}", result));
  }
  settings_ = plenvok::initialInstallerSettings();
  return result;
}

int PLENVOK_CDECL InstallerPage::onBuildProgress(uint32_t, uint32_t, double, double percent,
                                                                      uintptr_t userData, plenvok::WindowHandle) {
  auto* page = reinterpret_cast<InstallerPage*>(userData);
  if (!page) return -108;
  HWND bar = page->item(IDC_SFX_PROGRESS);
  if (!IsWindow(page->hwnd()) || !IsWindow(bar)) return 0;
  const int whole = static_cast<int>(percent);
  if (whole == lastReportedPercent.load()) return 0;
  SendMessageW(bar, PBM_SETPOS, static_cast<WPARAM>(whole), 0);
  lastReportedPercent = whole;
  page->log(format(L"Building Plenvok\u2122 Patch Installer %d%ls", whole, L"%"));
  return 0;
}

}  // namespace plenvok::app
