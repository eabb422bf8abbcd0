// Process-wide lock with the semantics of an unnamed Windows mutex: owned by
// a thread, re-entrant for its owner, waited on without time-out.
#pragma once
#include <cstdint>

namespace plenvok {

class ProcessLock {
 public:
  ProcessLock();
  ~ProcessLock();
  ProcessLock(const ProcessLock&) = delete;
  ProcessLock& operator=(const ProcessLock&) = delete;

  bool valid() const;
  void lock();
  void unlock();

 private:
  void* impl_;
};

class ProcessLockGuard {
 public:
  explicit ProcessLockGuard(ProcessLock& lock) : lock_(lock) { lock_.lock(); }
  ~ProcessLockGuard() { lock_.unlock(); }
  ProcessLockGuard(const ProcessLockGuard&) = delete;
  ProcessLockGuard& operator=(const ProcessLockGuard&) = delete;

 private:
  ProcessLock& lock_;
};

}  // namespace plenvok
