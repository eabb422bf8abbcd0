// PlenvokEncode_v2_55_x86.dll: the encoder core with its exports (names from
// the module-definition file of each width). A job with an empty path is
// told in a message box here, where a desktop program is the caller.
#include <windows.h>

#include "encode_job.h"

namespace {

void showMessageBox(const char16_t* text, const char16_t* caption) {
  MessageBoxW(nullptr, reinterpret_cast<const wchar_t*>(text), reinterpret_cast<const wchar_t*>(caption), MB_OK);
}

}  // namespace

BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID) {
  if (reason == DLL_PROCESS_ATTACH) plenvok::setDefaultNoticeHandler(showMessageBox);
  return TRUE;
}
