/*
 * Drives the installer-building page: it turns the dialog's controls into an installer settings
 * record, previews the installer's background window, and runs the build on a worker. onInitDialog
 * must run first, because it attaches the combos, colour pickers, tool tip, report queue and
 * runner that the other handlers use. validate derives the installer path from the patch path and
 * decides whether Create is enabled. createInstaller checks the input, fills the record and starts
 * an InstallerBuild through runner_. The worker pushes BuildReports into reports_, which are drawn
 * on the page's thread when kBuildReportsMessage arrives, and onBuildEnded shows the outcome once
 * runner_ reports the build finished.
 */
#include "pages/installer_page.h"

#include <commctrl.h>

#include <algorithm>
#include <cwchar>
#include <iterator>
#include <vector>

#include "res/resource.h"
#include "pages/cancel_question.h"
#include "site_addresses.h"
#include "ui/dialog_controls.h"
#include "ui/owner_drawn_button.h"
#include "ui/message_box.h"
#include "ui/message_list.h"
#include "ui/profile.h"

namespace plenvok::app {

namespace {

// Profile section shared by loadSettings and saveSettings, so the names written are the names read
// back.
constexpr wchar_t kSection[] = L"SFXPatchData";
// Posted by the build's reports (ui::WorkerReports) when some wait.
constexpr UINT kBuildReportsMessage = WM_APP + 1;
// Hint label reused as the page's status line by validate, onBackgroundStyle and the tool tip
// list.
constexpr int kHints = IDC_HINTS;

constexpr COLORREF kGradientStartColor = RGB(3, 3, 135);
constexpr int kPreviewIconSize = 32;
// Serves as both the initial colour and the "Automatic" colour of the solid and end pickers.
constexpr COLORREF kMagenta = RGB(255, 0, 255);  // end and solid colours

// The product and company fields: check box, edit, and their settings.
struct TextField {
  int checkId;
  int editId;
  const wchar_t* checkValue;
  const wchar_t* textValue;
  const wchar_t* defaultText;
};
// One row per shown text: loadSettings, saveSettings and the check-box handler in onCommand all
// walk this table. defaultText is used only when the profile holds no string for textValue.
constexpr TextField kTextFields[] = {
    {IDC_SFX_PRODUCT_NAME_ON, IDC_SFX_PRODUCT_NAME, L"iProductName", L"sProductName", L"Your Product Name, v1.0"},
    {IDC_SFX_WEB_LINK_ON, IDC_SFX_WEB_LINK, L"iProductWebLink", L"sProductWebLink", site::kProductWebSite},
    {IDC_SFX_COPYRIGHT_ON, IDC_SFX_COPYRIGHT, L"iCopyright", L"sCopyright", L""},
    {IDC_SFX_COMPANY_ON, IDC_SFX_COMPANY, L"iCompanyName", L"sCompanyName", L"Your Company Name"},
};

// Controls that only mean something while the installer shows a window.
constexpr int kWindowStyleControls[] = {IDC_SFX_COLOR_STYLE, IDC_SFX_BACKGROUND, IDC_SFX_START_COLOR,
                                        IDC_SFX_END_COLOR,   IDC_SFX_SOLID_COLOR, IDC_SFX_PRODUCTION};
// Controls that only mean something with a background window.
constexpr int kBackgroundControls[] = {IDC_SFX_COLOR_STYLE, IDC_SFX_PREVIEW,   IDC_SFX_PRODUCTION,
                                       IDC_SFX_START_COLOR, IDC_SFX_END_COLOR, IDC_SFX_SOLID_COLOR};

// Each of these gets a balloon tool tip in onInitDialog.
constexpr int kToolControls[] = {
    IDC_SFX_PATCH,       IDC_SFX_INSTALLER,   IDC_SFX_FINGERPRINT, IDC_SFX_FINGERPRINT_SPARE, IDC_SFX_TARGET_VERSION,
    IDC_SFX_CREATE,      IDC_SFX_BACKUP,      kHints,              IDC_SFX_PRODUCT_NAME_ON,   IDC_SFX_WEB_LINK_ON,
    IDC_SFX_COPYRIGHT_ON, IDC_SFX_COMPANY_ON, IDC_SFX_PRODUCT_NAME, IDC_SFX_COPYRIGHT,        IDC_SFX_COMPANY,
    IDC_SFX_WEB_LINK,    IDC_SFX_AT_START,    IDC_SFX_AT_EXIT,     IDC_SFX_BACKGROUND,        IDC_SFX_COLOR_STYLE,
    IDC_SFX_SOLID_COLOR, IDC_SFX_START_COLOR, IDC_SFX_END_COLOR,   IDC_SFX_PREVIEW,           IDC_SFX_PRODUCTION,
    IDC_SFX_LOG,         IDC_SFX_PROGRESS,
};

// Indexed by the background selection; entry 0 is never shown because onBackgroundStyle returns
// before the lookup when the style is 0.
constexpr const wchar_t* kBackgroundDescriptions[] = {
    L"",
    L"Gradient Wnd will contain the Caption and the System buttons: Maximize, Minimize and Close.",
    L"Gradient Wnd will contain the Caption and no System buttons.",
    L"Gradient Wnd will have a normal Window frame around.",
    L"Gradient Wnd will will have no Frame, Caption or System Buttons.",
};

// An empty path counts as missing without asking the file system.
bool pathExists(const std::wstring& path) {
  return !path.empty() && GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

// Always selects item 0 after filling, so selection() reads 0 until the user picks something else.
void fillList(HWND combo, std::initializer_list<const wchar_t*> items) {
  SendMessageW(combo, CB_RESETCONTENT, 0, 0);
  for (const wchar_t* item : items) SendMessageW(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(item));
  SendMessageW(combo, CB_SETCURSEL, 0, 0);
}

// Widens unit by unit; wchar_t is 16-bit on Windows, so the UTF-16 code units pass through
// unchanged.
std::u16string u16(const std::wstring& text) { return std::u16string(text.begin(), text.end()); }

// Copies a text that is known to fit (with its terminating zero) into a field.
template <size_t N>
void copyField(char16_t (&field)[N], const std::wstring& text) {
  std::fill(std::begin(field), std::end(field), u'\0');
  // Zero-fills, then copies at most N-1 units, so the last unit stays zero. With N = 4, "abcdef"
  // becomes "abc" plus a zero; checkBuildInput refuses such text before this is reached.
  std::copy(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(std::min(text.size(), N - 1)), field);
}

}  // namespace

// Examples: "D:\out\app" gives "D:\out\app.exe"; "D:app" has no slash, so the name starts after
// the drive and the result is "D:app.exe"; "D:\out\" has an empty name and gives "D:\out\"; an
// empty path gives an empty result, which validate reports.
std::wstring installerPathFor(const std::wstring& patchPath) {
  const size_t slash = patchPath.find_last_of(L"\\/");
  size_t nameStart = slash == std::wstring::npos ? 0 : slash + 1;
  if (slash == std::wstring::npos && patchPath.size() >= 2 && patchPath[1] == L':') nameStart = 2;  // "D:app"
  const std::wstring folder = patchPath.substr(0, nameStart);
  const std::wstring name = patchPath.substr(nameStart);
  return name.empty() ? folder : folder + name + L".exe";
}

// The controls do not exist yet; the members are only registered here and are attached to their
// windows in onInitDialog.
InstallerPage::InstallerPage(const LibraryEntries& libraries)
    : ui::PropertyPage(IDD_INSTALLER), libraries_(libraries) {
  addLink(IDC_LINK_PRODUCT, site::kProductWebSite, site::kProductWebSiteText);
  addLink(IDC_LINK_SALES_MAIL, site::kSalesMail, site::kSalesMailText);
  addReflector(patchCombo_);
  addReflector(installerCombo_);
  addReflector(solidColor_);
  addReflector(startColor_);
  addReflector(endColor_);
}

InstallerPage::~InstallerPage() {
  // Must come first, so the worker cannot push reports or call onFinished while the members it
  // uses are being destroyed.
  runner_.cancelAndWait();  // the build reports to this page
  closePreview();
  // The icon came from LoadImageW without LR_SHARED, so the page owns it and destroys it.
  if (previewIcon_) DestroyIcon(previewIcon_);
}

ui::ColorButton& InstallerPage::colorButton(int id) {
  // Any id other than the start or end picker gives the solid picker.
  return id == IDC_SFX_START_COLOR ? startColor_ : id == IDC_SFX_END_COLOR ? endColor_ : solidColor_;
}

bool InstallerPage::checked(int id) const {
  return SendMessageW(item(id), BM_GETCHECK, 0, 0) == BST_CHECKED;
}

int InstallerPage::selection(int id) const {
  const LRESULT index = SendMessageW(item(id), CB_GETCURSEL, 0, 0);
  // With no selection (CB_ERR), the first item is assumed, as fillList selects.
  return index == CB_ERR ? 0 : static_cast<int>(index);
}

void InstallerPage::setCreateEnabled(bool enabled) {
  // Two builds must never share the record: Create stays off while one runs.
  EnableWindow(item(IDC_SFX_CREATE), enabled && !runner_.busy());
}

BOOL InstallerPage::onInitDialog() {
  patchCombo_.attach(item(IDC_SFX_PATCH));
  installerCombo_.attach(item(IDC_SFX_INSTALLER));

  const struct {
    ui::ColorButton& button;
    int id;
    COLORREF color;
  } pickers[] = {{solidColor_, IDC_SFX_SOLID_COLOR, kMagenta},
                 {startColor_, IDC_SFX_START_COLOR, kGradientStartColor},
                 {endColor_, IDC_SFX_END_COLOR, kMagenta}};
  // Each picker's "Automatic" colour is its starting colour, so choosing Automatic restores the
  // default.
  for (const auto& picker : pickers) {
    picker.button.attach(item(picker.id));
    picker.button.enableAutomaticButton(L"Automatic", picker.color);
    picker.button.enableOtherButton(L"Other...");
    picker.button.setColor(picker.color);
    picker.button.setColumnsNumber(8);
  }

  fillList(item(IDC_SFX_BACKGROUND), {L"No Background Window", L"Standard with Caption and Buttons",
                                      L"Standard with Caption only", L"Bordered, no Caption", L"Just background"});
  fillList(item(IDC_SFX_COLOR_STYLE), {L"Solid Color", L"Vertical Gradient", L"Horizontal Gradient"});
  fillList(item(IDC_SFX_AT_EXIT), {L"Automatically close window", L"User pressed Ok and closes window"});
  fillList(item(IDC_SFX_AT_START), {L"Normal Window", L"No Window (silent SFX)"});

  // Drawn by the page (WM_DRAWITEM), so that a disabled button shows its icon
  // greyed rather than as the system's grey square.
  previewIcon_ = static_cast<HICON>(LoadImageW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(IDI_PREVIEW_BUTTON),
                                               IMAGE_ICON, kPreviewIconSize, kPreviewIconSize, LR_DEFAULTCOLOR));
  SendMessageW(item(IDC_SFX_PREVIEW), BM_SETIMAGE, IMAGE_ICON, reinterpret_cast<LPARAM>(previewIcon_));

  // Runs after the lists are filled, so the check boxes and edits exist and their enabled state
  // can be set.
  loadSettings();

  toolTip_.setParams(ui::balloonToolTipParams());
  toolTip_.create(hwnd());
  toolTip_.setFixedWidth(300, 350);
  for (int id : kToolControls) toolTip_.addTool(hwnd(), id);
  toolTip_.activate(true);

  // 0..100 matches BuildReport::percent, which showReports passes straight to PBM_SETPOS.
  SendMessageW(item(IDC_SFX_PROGRESS), PBM_SETRANGE32, 0, 100);
  ui::keepHorizontalExtent(item(IDC_SFX_LOG));
  reports_.attach(hwnd(), kBuildReportsMessage);
  runner_.attach(hwnd());
  // While a build runs, only Create is off: the rest of the page stays usable.
  runner_.setControls({IDC_SFX_CREATE}, {});
  // The finish code is ignored; onBuildEnded reads the outcome from build_ instead.
  runner_.onFinished = [this](int) { onBuildEnded(); };
  return TRUE;
}

void InstallerPage::loadSettings() {
  const ui::Profile& profile = ui::programProfile();
  // Backup defaults to on when the profile has no value.
  SendMessageW(item(IDC_SFX_BACKUP), BM_SETCHECK, profile.getInt(kSection, L"iBackup", 1) ? BST_CHECKED : BST_UNCHECKED,
               0);
  for (const TextField& field : kTextFields) {
    // Missing values default to 1, so every text field starts included.
    const bool on = profile.getInt(kSection, field.checkValue, 1) != 0;
    SendMessageW(item(field.checkId), BM_SETCHECK, on ? BST_CHECKED : BST_UNCHECKED, 0);
    // A field left out of the installer comes back as it was left: off.
    EnableWindow(item(field.editId), on);
  }
  // Fills the texts after all the checks; a disabled edit still shows its saved text.
  for (const TextField& field : kTextFields)
    ui::setItemText(hwnd(), field.editId, profile.getString(kSection, field.textValue, field.defaultText));
}

void InstallerPage::saveSettings() const {
  const ui::Profile& profile = ui::programProfile();
  // Stored as 1 or 0, which loadSettings reads back through getInt != 0.
  for (const TextField& field : kTextFields) profile.writeInt(kSection, field.checkValue, checked(field.checkId) ? 1 : 0);
  profile.writeInt(kSection, L"iBackup", checked(IDC_SFX_BACKUP) ? 1 : 0);
  for (const TextField& field : kTextFields)
    profile.writeString(kSection, field.textValue, ui::itemText(hwnd(), field.editId));
}

// Reloads the histories each time the page is shown. validate also rewrites the installer field
// from the patch path.
bool InstallerPage::onSetActive() {
  patchCombo_.loadEntries(L"DeltaFilePath_");
  installerCombo_.loadEntries(L"SFXFileName_");
  setCreateEnabled(validate());
  readPatchInformation();
  return true;
}

bool InstallerPage::onKillActive() {
  // Histories are stored and the preview closed whenever the page is left, so no preview outlives
  // the page's visibility.
  patchCombo_.storeEntries();
  installerCombo_.storeEntries();
  closePreview();
  saveSettings();
  return true;
}

std::wstring InstallerPage::patchPathFromCombo() const {
  // The selected entry while the list holds two or more, else the typed text.
  const std::vector<std::wstring> entries = patchCombo_.entries();
  const LRESULT selected = SendMessageW(patchCombo_.hwnd(), CB_GETCURSEL, 0, 0);
  // Example: with a single history entry, the typed text wins even when that entry is selected.
  // With three entries and selection 1, entries[1] is used.
  if (selected != CB_ERR && entries.size() >= 2 && static_cast<size_t>(selected) < entries.size())
    return entries[static_cast<size_t>(selected)];
  return patchCombo_.text();
}

// Status lines accumulate, so several problems show at once. Create is enabled only when the
// installer path is non-empty, the patch file exists and the library entry is present.
bool InstallerPage::validate() {
  const std::wstring patchPath = patchPathFromCombo();
  const std::wstring installerPath = installerPathFor(patchPath);
  // Overwrites the installer field on every call, so a hand-edited installer path is replaced
  // whenever the patch path changes.
  ui::setItemText(hwnd(), IDC_SFX_INSTALLER, installerPath);

  std::wstring status;
  if (installerPath.empty()) status = L"Patch file name cannot be null! Please add or correct the filename to continue.\n";
  const bool patchExists = pathExists(patchPath);
  // An empty patch path already produced the null-name message, so the "does not exist" line is
  // added only for a non-empty path.
  if (!patchPath.empty() && !patchExists)
    status += L"Plenvok\u2122 file does not exist! Please add or correct the filename to continue.\n";
  // The installer-builder entry is the one the build needs.
  if (!libraries_.encodeMakeSfx) status += L"FATAL ERROR: Exported function not found. DLL not loaded?";
  if (status.empty()) status = L"You may press the 'Create Patch' button to create the Plenvok\u2122 Patch Installer!";
  ui::setItemText(hwnd(), kHints, status);

  const bool ok = !installerPath.empty() && patchExists && libraries_.encodeMakeSfx;
  setCreateEnabled(ok);
  return ok;
}

// Shows the patch's source name and target version read from its header, or a reason they could
// not be read.
void InstallerPage::readPatchInformation() {
  const std::wstring patchPath = patchPathFromCombo();
  if (!pathExists(patchPath)) {
    ui::setItemText(hwnd(), IDC_SFX_SOURCE_NAME, L"Plenvok\u2122 file does not exist!\n");
    return;
  }
  // Without the library entry, both fields keep whatever they showed before.
  if (!libraries_.queryPatchHeader) return;
  plenvok::PatchHeader header{};
  const int result =
      libraries_.queryPatchHeader(reinterpret_cast<const char16_t*>(patchPath.c_str()), 0, &header);
  std::wstring sourceName = L"Unable to decrypt source file name.";
  std::wstring targetVersion = L"Unable to decrypt target version information.";
  // Any result other than the two handled keeps the "Unable to decrypt" texts.
  if (result == plenvok::kDecodeOk) {
    // The reader keeps a terminating zero in every text field.
    sourceName = reinterpret_cast<const wchar_t*>(header.sourceFileName);
    targetVersion = reinterpret_cast<const wchar_t*>(header.targetVersion);
  } else if (result == plenvok::kDecodeNeedsNewerDecoder) {
    sourceName = L"New Version needed to perform the update. Please update!";
  }
  ui::setItemText(hwnd(), IDC_SFX_SOURCE_NAME, sourceName);
  ui::setItemText(hwnd(), IDC_SFX_TARGET_VERSION, targetVersion);
}

void InstallerPage::onStartMode() {
  // Item 0 is "Normal Window"; the silent choice disables every window-style control.
  const bool window = selection(IDC_SFX_AT_START) == 0;
  for (int id : kWindowStyleControls) EnableWindow(item(id), window);
}

void InstallerPage::onBackgroundStyle() {
  const int style = selection(IDC_SFX_BACKGROUND);
  // Style 0 ("No Background Window") disables the background controls and closes the preview.
  for (int id : kBackgroundControls) EnableWindow(item(id), style != 0);
  if (style == 0) {
    ui::setItemText(hwnd(), IDC_SFX_COLOR_STYLE_LABEL, L"No Gradient.");
    closePreview();
    return;
  }
  ui::setItemText(hwnd(), IDC_SFX_COLOR_STYLE_LABEL, L"Color Style:");
  applyColorStyle();
  // Bounds check, so a style beyond the description table leaves the hint unchanged.
  if (style < static_cast<int>(std::size(kBackgroundDescriptions)))
    ui::setItemText(hwnd(), kHints, kBackgroundDescriptions[style]);
}

void InstallerPage::applyColorStyle() {
  // Solid (item 0) shows only the solid picker; either gradient shows the start and end pickers
  // instead.
  const bool solid = selection(IDC_SFX_COLOR_STYLE) == 0;
  ShowWindow(item(IDC_SFX_START_COLOR), solid ? SW_HIDE : SW_SHOW);
  ShowWindow(item(IDC_SFX_END_COLOR), solid ? SW_HIDE : SW_SHOW);
  ShowWindow(item(IDC_SFX_SOLID_COLOR), solid ? SW_SHOW : SW_HIDE);
  // With no preview open, this opens one whenever a background is chosen.
  refreshPreview();
}

std::wstring InstallerPage::shownText(int checkId, int editId) const {
  return checked(checkId) ? ui::itemText(hwnd(), editId) : std::wstring();
}

void InstallerPage::showPreview() {
  // No window is created without a background style.
  if (selection(IDC_SFX_BACKGROUND) <= 0) return;
  if (!preview_) {
    preview_ = std::make_unique<InstallerPreview>(hwnd(), checked(IDC_SFX_PRODUCTION));
    // On failure no preview is kept, so the next refresh tries again.
    if (!preview_->create()) {
      preview_.reset();
      return;
    }
    // Placed beside the sheet's root window rather than the page, which is a child.
    preview_->placeBeside(GetAncestor(hwnd(), GA_ROOT));
  }
  refreshPreview(true);
}

void InstallerPage::refreshPreview(bool toFront) {
  if (!preview_) {
    // No recursion loop: showPreview either returns before touching preview_ or creates it before
    // calling back here.
    showPreview();  // refreshes the new window itself
    return;
  }
  InstallerPreview& p = *preview_;
  p.look.frame = static_cast<uint32_t>(selection(IDC_SFX_BACKGROUND));
  p.look.fill = static_cast<uint32_t>(selection(IDC_SFX_COLOR_STYLE));
  p.production = checked(IDC_SFX_PRODUCTION);
  // "Automatic" shows the picker's automatic colour, as its swatch does.
  p.look.solidColour = solidColor_.shownColor();
  p.look.startColour = startColor_.shownColor();
  p.look.endColour = endColor_.shownColor();
  p.look.productName = u16(shownText(IDC_SFX_PRODUCT_NAME_ON, IDC_SFX_PRODUCT_NAME));
  p.look.webLink = u16(shownText(IDC_SFX_WEB_LINK_ON, IDC_SFX_WEB_LINK));
  p.look.copyright = u16(shownText(IDC_SFX_COPYRIGHT_ON, IDC_SFX_COPYRIGHT));
  p.companyName = u16(shownText(IDC_SFX_COMPANY_ON, IDC_SFX_COMPANY));
  // Applies the look collected above; the toFront flag is passed through.
  p.applyFrameStyle(toFront);
}

void InstallerPage::closePreview() { preview_.reset(); }

bool InstallerPage::onCommand(int id, UINT code, HWND) {
  switch (id) {
    case IDC_SFX_PATCH:
      // Typing or picking a patch re-derives the installer path and rereads the header.
      if (code == CBN_EDITCHANGE || code == CBN_EDITUPDATE || code == CBN_SELENDOK) {
        validate();
        readPatchInformation();
        return true;
      }
      return false;
    case IDC_SFX_INSTALLER:
      if (code == CBN_EDITCHANGE || code == CBN_EDITUPDATE) {
        // Only checks that the text is non-empty and the library entry exists; the patch file is
        // not rechecked here.
        setCreateEnabled(!ui::itemText(hwnd(), IDC_SFX_INSTALLER).empty() && libraries_.encodeMakeSfx);
        return true;
      }
      return false;
    case IDC_SFX_AT_START:
      if (code != CBN_SELENDOK) return false;
      onStartMode();
      return true;
    case IDC_SFX_BACKGROUND:
      if (code != CBN_SELENDOK) return false;
      onBackgroundStyle();
      return true;
    case IDC_SFX_COLOR_STYLE:
      if (code != CBN_SELENDOK) return false;
      applyColorStyle();
      return true;
    default:
      break;
  }
  // Everything below reacts only to button clicks.
  if (code != BN_CLICKED) return false;
  for (const TextField& field : kTextFields)
    if (id == field.checkId) {
      // A field's edit follows its check box, as loadSettings sets it at start.
      EnableWindow(item(field.editId), checked(id));
      return true;
    }
  switch (id) {
    case IDC_SFX_PREVIEW:
      showPreview();
      return true;
    case IDC_SFX_PRODUCTION:
      refreshPreview();
      return true;
    case IDC_SFX_CREATE:
      createInstaller();
      return true;
    default:
      return false;
  }
}

bool InstallerPage::onMessage(UINT message, WPARAM, LPARAM lParam, INT_PTR& result) {
  // Posted when the worker has queued reports; they are drawn here on the page's thread.
  if (message == kBuildReportsMessage) {
    showReports();
    result = 0;
    return true;
  }
  if (message == ui::ColorButton::kColorChangedMessage) {
    refreshPreview();
    result = 0;
    return true;
  }
  // Handled here because the preview button and colour pickers are owner-drawn.
  if (message == WM_DRAWITEM) {
    const auto& draw = *reinterpret_cast<const DRAWITEMSTRUCT*>(lParam);
    if (draw.CtlID == IDC_SFX_PREVIEW) {
      ui::drawIconButton(draw, previewIcon_, kPreviewIconSize);
      result = TRUE;
      return true;
    }
    for (ui::ColorButton* button : {&solidColor_, &startColor_, &endColor_})
      if (draw.hwndItem == button->hwnd()) {
        button->draw(draw);
        result = TRUE;
        return true;
      }
  }
  return false;
}

bool InstallerPage::preTranslateMessage(MSG& message) {
  // Keyboard messages for the preview go to its own dialog navigation before the page sees them.
  if (preview_ && preview_->isDialogMessage(message)) return true;
  toolTip_.setDescription(std::wstring(L"Press F1 for more details or visit us online at ") + site::kProductWebSite);
  toolTip_.relayEvent(message);
  if (message.message == WM_KEYDOWN && (message.wParam == VK_ESCAPE || message.wParam == VK_CANCEL)) {
    // Esc and Ctrl+Break stay with the control that has them: they never close the sheet.
    DispatchMessageW(&message);
    return true;
  }
  return false;
}

// --- The build ---------------------------------------------------------------

void InstallerPage::log(const std::wstring& line) const {
  // Inserts at index 0, so the newest line stays at the top of the list.
  SendMessageW(item(IDC_SFX_LOG), LB_INSERTSTRING, 0, reinterpret_cast<LPARAM>(line.c_str()));
}

// Paths and texts travel in fixed fields of the record; what does not fit is
// refused here, before anything is written, rather than cut.
std::wstring InstallerPage::checkBuildInput(const std::wstring& patchPath, const std::wstring& installerPath) const {
  // Checked in this order, and the first field that is too long is reported. A text must be
  // shorter than its unit count to leave room for the terminating zero. With 260 units, 259
  // characters pass and 260 are refused with "at most 259".
  const struct {
    const wchar_t* what;
    std::wstring text;
    size_t units;
  } fields[] = {
      {L"The installer path", installerPath, plenvok::kPathUnits},
      {L"The patch path", patchPath, plenvok::kPathUnits},
      {L"The product name", shownText(IDC_SFX_PRODUCT_NAME_ON, IDC_SFX_PRODUCT_NAME), plenvok::kInstallerTextUnits},
      {L"The product web link", shownText(IDC_SFX_WEB_LINK_ON, IDC_SFX_WEB_LINK), plenvok::kInstallerTextUnits},
      {L"The copyright", shownText(IDC_SFX_COPYRIGHT_ON, IDC_SFX_COPYRIGHT), plenvok::kInstallerTextUnits},
      {L"The company name", shownText(IDC_SFX_COMPANY_ON, IDC_SFX_COMPANY), plenvok::kInstallerTextUnits},
  };
  for (const auto& field : fields)
    if (field.text.size() >= field.units) {
      // swprintf truncates at 255 units, which is enough for these fixed messages plus two
      // numbers.
      wchar_t text[256];
      swprintf(text, std::size(text),
               L"%ls has %zu characters; an installer holds at most %zu. Please shorten it to continue.", field.what,
               field.text.size(), field.units - 1);
      return text;
    }
  // Empty means every field fits.
  return {};
}

plenvok::InstallerSettings InstallerPage::recordFromPage(const SYSTEMTIME& now) const {
  plenvok::InstallerSettings s = plenvok::initialInstallerSettings();
  // Two 16-bit parts per word. Minute 5, second 30 gives 0x0005001E. The time is UTC, from
  // GetSystemTime.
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
  // Item 0 "Normal Window" maps to a start with a window; anything else maps to silent.
  s.windowAtStart = selection(IDC_SFX_AT_START) == 0 ? plenvok::kStartWithWindow : plenvok::kStartSilent;
  // Item 1 waits for Ok; any other selection closes when done.
  s.windowAtExit = selection(IDC_SFX_AT_EXIT) == 1 ? plenvok::kExitOnOk : plenvok::kExitWhenDone;
  // Takes the fields' raw text, the same text createInstaller measured in checkBuildInput.
  copyField(s.installerPath, ui::itemText(hwnd(), IDC_SFX_INSTALLER));
  copyField(s.patchPath, ui::itemText(hwnd(), IDC_SFX_PATCH));
  copyField(s.productName, shownText(IDC_SFX_PRODUCT_NAME_ON, IDC_SFX_PRODUCT_NAME));
  copyField(s.productLink, shownText(IDC_SFX_WEB_LINK_ON, IDC_SFX_WEB_LINK));
  copyField(s.companyName, shownText(IDC_SFX_COMPANY_ON, IDC_SFX_COMPANY));
  copyField(s.copyright, shownText(IDC_SFX_COPYRIGHT_ON, IDC_SFX_COPYRIGHT));
  s.ownerWindow = hwnd();
  s.backUpTarget = checked(IDC_SFX_BACKUP) ? 1 : 0;
  return s;
}

bool InstallerPage::askToCancelJob() {
  // cancelled_ is set only when the user confirms, and onBuildEnded later reads it.
  const bool cancel = app::askToCancelJob(runner_, hwnd());
  if (cancel) cancelled_ = true;
  return cancel;
}

void InstallerPage::cancelJob() {
  // Does nothing when no build runs. Otherwise it asks the runner to stop, which the build sees at
  // its next checkpoint.
  if (!runner_.busy()) return;
  cancelled_ = true;
  runner_.requestCancel();
}

void InstallerPage::createInstaller() {
  SYSTEMTIME now;
  // Taken before any check, so it records when Create was pressed.
  GetSystemTime(&now);
  if (!libraries_.encodeMakeSfx) {
    ui::showMessageBox(hwnd(), L"Missing DLL Interface", L"Error", MB_OK);
    return;
  }
  // A second press during a build is ignored, matching the disabled Create button.
  if (runner_.busy()) return;
  const std::wstring patchPath = ui::itemText(hwnd(), IDC_SFX_PATCH);
  const std::wstring installerPath = ui::itemText(hwnd(), IDC_SFX_INSTALLER);
  if (const std::wstring problem = checkBuildInput(patchPath, installerPath); !problem.empty()) {
    ui::showMessageBox(hwnd(), problem.c_str(), L"Error", MB_OK | MB_ICONERROR);
    return;
  }
  // Any answer other than Yes stops the build before anything is written.
  if (pathExists(installerPath) &&
      ui::showMessageBox(hwnd(), L"Target SFX file already exist! Overwrite?", L"Error", MB_YESNO) != IDYES)
    return;

  // Replacing build_ is only reached while the runner is idle, so no worker still refers to the
  // old build.
  build_ = std::make_unique<InstallerBuild>(libraries_, recordFromPage(now), patchPath, installerPath);
  cancelled_ = false;
  SendMessageW(item(IDC_SFX_PROGRESS), PBM_SETPOS, 0, 0);
  log(L"Initializing Make Plenvok Patch Updater (SFX)");
  InstallerBuild& build = *build_;
  // The worker refers to *build_ by reference. This holds because build_ is replaced only while
  // idle and the destructor waits for the runner. Reports cross threads only through reports_.
  const bool started = runner_.start([this, &build] {
    return build.run([this](BuildReport report) { reports_.push(std::move(report)); },
                     [this] { return runner_.checkpoint(); });
  });
  // A failed start leaves build_ set but no build running.
  if (!started) ui::showMessageBox(hwnd(), L"Unable to create Make SFX Thread", L"Error", MB_OK);
}

void InstallerPage::showReports() {
  for (const BuildReport& report : reports_.take()) {
    // A negative percent means the report carries no progress.
    if (report.percent >= 0) SendMessageW(item(IDC_SFX_PROGRESS), PBM_SETPOS, static_cast<WPARAM>(report.percent), 0);
    if (!report.line.empty()) log(report.line);
  }
}

// The build is over and the page idle: its last reports, how it ended, and
// on success the new installer in its folder.
void InstallerPage::onBuildEnded() {
  // Drains the remaining reports first, so the closing lines come after them in the log.
  showReports();
  const InstallerBuild& build = *build_;
  // A patch that could not be fingerprinted leaves no fingerprint: an older
  // one would pass for this patch's.
  fingerprint_ = build.fingerprint();
  wchar_t hex[16] = L"";
  // "0x" plus eight hex digits plus the zero fits in 16 units; with no fingerprint the field is
  // cleared.
  if (fingerprint_) swprintf(hex, std::size(hex), L"0x%08X", *fingerprint_);
  ui::setItemText(hwnd(), IDC_SFX_FINGERPRINT, hex);
  for (const std::wstring& line : build.closingLines()) log(line);
  // Recomputes the Create button and hints now that the build is over.
  validate();
  tellSheetJobEnded();
  if (build.outcome() == InstallerBuild::Outcome::NoPatch)
    ui::showMessageBox(hwnd(), L"Unable to complete finger printing on delta file!", L"Error fingerprinting files!",
                       MB_OK);
  // Not when the user cancelled (the program is closing): the library may
  // have finished the installer all the same.
  if (build.outcome() == InstallerBuild::Outcome::Built && !cancelled_ && showInFolder)
    showInFolder(build.installerPath());
}

}  // namespace plenvok::app
