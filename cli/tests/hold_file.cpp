// For tests of files in use (Windows): opens FILE sharing nothing with any
// other program (with "read", sharing reading only, as a running program's
// file is), prints "holding", and keeps it open until the file RELEASE
// exists (or a minute has passed).
//   hold_file FILE RELEASE [read]
#include <windows.h>

#include <cstdio>
#include <string>

int wmain(int argc, wchar_t** argv) {
  if (argc != 3 && argc != 4) return 2;
  const DWORD share = argc == 4 && argv[3] == std::wstring(L"read") ? FILE_SHARE_READ : 0;
  HANDLE held = CreateFileW(argv[1], GENERIC_READ, share, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (held == INVALID_HANDLE_VALUE) return 1;
  std::printf("holding\n");
  std::fflush(stdout);
  for (int i = 0; i < 600 && GetFileAttributesW(argv[2]) == INVALID_FILE_ATTRIBUTES; ++i) Sleep(100);
  CloseHandle(held);
  return 0;
}
