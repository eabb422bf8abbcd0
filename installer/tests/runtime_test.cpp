// The installer program's runtime without exceptions: what the containers
// and operator new do when they cannot do what was asked, and the guards of
// function-local statics. Each case runs runtime_probe (built as the
// installer program is) and reads its exit status.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>

namespace {

std::wstring besideThisProgram(const wchar_t* name) {
  wchar_t path[MAX_PATH];
  const DWORD n = GetModuleFileNameW(nullptr, path, MAX_PATH);
  std::wstring folder(path, n);
  return folder.substr(0, folder.find_last_of(L"\\/") + 1) + name;
}

DWORD runProbe(const wchar_t* what) {
  std::wstring command = L"\"" + besideThisProgram(L"runtime_probe.exe") + L"\" " + what;
  STARTUPINFOW startup{};
  startup.cb = sizeof(startup);
  PROCESS_INFORMATION process{};
  if (!CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process)) {
    ADD_FAILURE() << "runtime_probe.exe did not start: " << GetLastError();
    return DWORD(-1);
  }
  WaitForSingleObject(process.hProcess, 60000);
  DWORD status = DWORD(-1);
  GetExitCodeProcess(process.hProcess, &status);
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  return status;
}

// Each ends the program through abort() (status 3) before it could go on as
// if the request had been met.
TEST(InstallerRuntime, WhatCannotBeDoneEndsTheProgram) {
  for (const wchar_t* what : {L"length", L"position", L"memory"}) {
    SCOPED_TRACE(testing::Message() << std::string(what, what + wcslen(what)));
    EXPECT_EQ(runProbe(what), 3u);
  }
}

// The decoder does without what a nothrow new cannot give: that must come
// back as null, not end the program.
TEST(InstallerRuntime, NothrowNewReturnsNullAndTheProgramGoesOn) { EXPECT_EQ(runProbe(L"nothrow"), 0u); }

TEST(InstallerRuntime, AStaticReachedByManyThreadsAtOnceIsBuiltOnce) { EXPECT_EQ(runProbe(L"statics"), 0u); }

}  // namespace
