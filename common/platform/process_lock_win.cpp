/*
 * Backs ProcessLock with an unnamed, initially unowned Windows mutex; if creating it fails the
 * handle stays null and every member then does nothing.
 */
#include <windows.h>

#include "process_lock.h"

namespace plenvok {

ProcessLock::ProcessLock() : impl_(CreateMutexW(nullptr, FALSE, nullptr)) {}
ProcessLock::~ProcessLock() {
  if (impl_) CloseHandle(impl_);
}
bool ProcessLock::valid() const { return impl_ != nullptr; }
void ProcessLock::lock() {
  if (impl_) WaitForSingleObject(impl_, INFINITE);
}
void ProcessLock::unlock() {
  if (impl_) ReleaseMutex(impl_);
}

}  // namespace plenvok
