/*
 * Backs ProcessLock with a heap-allocated recursive mutex, so the owning thread may lock again and
 * must unlock as many times as it locked.
 */
#include <mutex>

#include "process_lock.h"

namespace plenvok {

ProcessLock::ProcessLock() : impl_(new std::recursive_mutex) {}
ProcessLock::~ProcessLock() { delete static_cast<std::recursive_mutex*>(impl_); }
bool ProcessLock::valid() const { return impl_ != nullptr; }
void ProcessLock::lock() { static_cast<std::recursive_mutex*>(impl_)->lock(); }
void ProcessLock::unlock() { static_cast<std::recursive_mutex*>(impl_)->unlock(); }

}  // namespace plenvok
