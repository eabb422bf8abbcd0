// The installer program: the front of every self-extracting patch installer.
//
//   setup.exe [/silent] [FILE]
//
// Reads the settings and the patch behind its own program image, verifies
// them, finds the file to update (FILE, else the patch's source file name
// beside the installer, else in the current folder, else asks) and updates
// it in place. The exit status is 0 on success, the decoder's result, or one
// of installer_result.h.
#include <windows.h>
#include <commctrl.h>
#include <shellapi.h>

#include <string>
#include <vector>

#include "common/installer_image.h"
#include "common/platform/binary_file.h"
#include "install_job.h"
#include "installer_result.h"
#include "installer_window.h"

namespace {

using namespace plenvok;
using namespace plenvok::installer;

constexpr wchar_t kCaption[] = L"Plenvok\u2122 Patch Installer";

std::u16string u16(const std::wstring& text) { return std::u16string(text.begin(), text.end()); }

// Silent installers report on standard error, when there is one.
void writeToStandardError(const std::u16string& text) {
  HANDLE err = GetStdHandle(STD_ERROR_HANDLE);
  if (!err || err == INVALID_HANDLE_VALUE) return;
  const std::wstring line = std::wstring(text.begin(), text.end()) + L"\n";
  const int bytes = WideCharToMultiByte(CP_UTF8, 0, line.c_str(), static_cast<int>(line.size()), nullptr, 0, nullptr,
                                        nullptr);
  std::string utf8(static_cast<size_t>(bytes), '\0');
  WideCharToMultiByte(CP_UTF8, 0, line.c_str(), static_cast<int>(line.size()), utf8.data(), bytes, nullptr, nullptr);
  DWORD written = 0;
  WriteFile(err, utf8.data(), static_cast<DWORD>(utf8.size()), &written, nullptr);
}

std::wstring ownPath() {
  std::vector<wchar_t> buffer(32768);
  const DWORD n = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
  return std::wstring(buffer.data(), n);
}

std::wstring currentFolder() {
  std::vector<wchar_t> buffer(32768);
  const DWORD n = GetCurrentDirectoryW(static_cast<DWORD>(buffer.size()), buffer.data());
  return std::wstring(buffer.data(), n < buffer.size() ? n : 0);
}

struct CommandLine {
  bool silent = false;
  bool help = false;
  bool valid = true;
  std::wstring file;
};

CommandLine parseCommandLine() {
  CommandLine line;
  int count = 0;
  wchar_t** args = CommandLineToArgvW(GetCommandLineW(), &count);
  for (int i = 1; args && i < count; ++i) {
    const std::wstring arg = args[i];
    if (lstrcmpiW(arg.c_str(), L"/silent") == 0) line.silent = true;
    else if (arg == L"/?" || lstrcmpiW(arg.c_str(), L"/help") == 0) line.help = true;
    else if (line.file.empty()) line.file = arg;
    else line.valid = false;
  }
  LocalFree(args);
  return line;
}

}  // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
  const CommandLine line = parseCommandLine();
  if (line.help || !line.valid) {
    const wchar_t* usage =
        L"Usage: setup.exe [/silent] [FILE]\n\n"
        L"Updates FILE, or the file this patch was made for next to the installer or in the current folder.\n"
        L"/silent  show no window.";
    if (line.silent) writeToStandardError(u16(usage));
    else MessageBoxW(nullptr, usage, kCaption, MB_OK | (line.valid ? MB_ICONINFORMATION : MB_ICONERROR));
    return line.valid ? 0 : kResultBadCommandLine;
  }

  InstallRequest request;
  request.installerFile = ownPath();
  request.fileFromCommandLine = line.file;
  request.currentFolder = currentFolder();

  // The installer's own file is held from its check to the end of the
  // update: others may read it, but nobody can change it in between.
  BinaryFile self(1 << 16);
  if (!self.open(request.installerFile, FileMode::ReadHeld)) self.open(request.installerFile, FileMode::Read);
  request.installerHandle = self.nativeHandle();
  InstallerImage image;
  // A compressed patch is checked whole when it is restored for the update.
  const ImageStatus status = readInstallerImage(self, self.size(), image, kNativeStubWidth, ArchiveCheck::HeadOnly);
  if (status != ImageStatus::Ok) {
    // The record cannot be trusted, so neither can its window setting: only
    // the command line can silence this message.
    const std::u16string text = std::u16string(imageStatusText(status)) + u" Nothing was changed.";
    writeToStandardError(text);
    if (!line.silent)
      MessageBoxW(nullptr, reinterpret_cast<const wchar_t*>(text.c_str()), kCaption, MB_OK | MB_ICONERROR);
    return kResultDamagedInstaller;
  }

  if (line.silent || image.settings.windowAtStart == kStartSilent) {
    request.say = writeToStandardError;
    return runInstall(request, image);
  }

  INITCOMMONCONTROLSEX controls{sizeof controls, ICC_PROGRESS_CLASS | ICC_STANDARD_CLASSES};
  InitCommonControlsEx(&controls);
  request.say = writeToStandardError;  // the window adds its own display
  return runWindowed(image, std::move(request));
}
