// PlenvokEncode_v2_55_x86.dll: the encoder core with its exports (names from
// the module-definition file of each width). A job with an empty path is
// told in a message box here, where a desktop program is the caller; a job
// whose files cannot be opened writes its diagnostic line to the process's
// standard output.
#include <windows.h>

#include <cstdio>
#include <string>

#include "encode_job.h"

namespace {

void showMessageBox(const char16_t* text, const char16_t* caption) {
  MessageBoxW(nullptr, reinterpret_cast<const wchar_t*>(text), reinterpret_cast<const wchar_t*>(caption), MB_OK);
}

// A path in the process's code page, as a program's narrow output is.
std::string narrow(const char16_t* path) {
  const wchar_t* wide = reinterpret_cast<const wchar_t*>(path);
  const int n = WideCharToMultiByte(CP_ACP, 0, wide, -1, nullptr, 0, nullptr, nullptr);
  std::string text(n > 1 ? size_t(n - 1) : 0, '\0');
  if (n > 1) WideCharToMultiByte(CP_ACP, 0, wide, -1, text.data(), n, nullptr, nullptr);
  return text;
}

void printOpenFailure(const char16_t* target, const char16_t* patch, const char16_t* source) {
  std::printf("\n Could not open one of the input file\n 1. %s\n 2. %s\n 3. %s \n", narrow(target).c_str(),
              narrow(patch).c_str(), narrow(source).c_str());
  std::fflush(stdout);
}

}  // namespace

BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID) {
  if (reason == DLL_PROCESS_ATTACH) {
    plenvok::setDefaultNoticeHandler(showMessageBox);
    plenvok::setOpenFailureReporter(printOpenFailure);
  }
  return TRUE;
}
