/*
 * Starts HelperThread's work with CreateThread, passing the object to threadEntry, which calls
 * run. The thread handle is kept in handle_ and closed once join has waited for it.
 */
#include <windows.h>

#include "helper_thread.h"

namespace plenvok {
namespace {

DWORD WINAPI threadEntry(void* self) {
  HelperThread::run(static_cast<HelperThread*>(self));
  return 0;
}

}  // namespace

bool HelperThread::start(Work work, void* context) {
  join();
  work_ = work;
  context_ = context;
  handle_ = CreateThread(nullptr, 0, threadEntry, this, 0, nullptr);
  return handle_ != nullptr;
}

void HelperThread::join() {
  if (!handle_) return;
  WaitForSingleObject(handle_, INFINITE);
  CloseHandle(handle_);
  handle_ = nullptr;
}

}  // namespace plenvok
