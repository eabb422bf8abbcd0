// Each thread's exception state (the exceptions it is handling, and how many
// it has thrown and not yet caught), for the installer program. The C++
// runtime keeps it in a thread_local, which this compiler builds on POSIX
// thread keys: that alone brings the POSIX threads layer into the program
// (some 20 KB). Here it lives in a fiber-local slot of the system's, and is
// freed when its thread ends. A thread gets it only once it throws or catches,
// which the installer program does only on the way to ending with a failure.
#include <windows.h>

#include <atomic>
#include <cstdlib>

namespace {

// The layout the runtime reads and writes (the C++ ABI's __cxa_eh_globals).
struct ExceptionGlobals {
  void* caughtExceptions;
  unsigned int uncaughtExceptions;
};

std::atomic<DWORD> slot{FLS_OUT_OF_INDEXES};

void WINAPI release(void* globals) {
  if (globals) HeapFree(GetProcessHeap(), 0, globals);
}

// The slot is taken on first use; of two threads that race for it, one keeps
// its slot and the other gives its own back.
DWORD globalsSlot() {
  DWORD current = slot.load(std::memory_order_acquire);
  if (current != FLS_OUT_OF_INDEXES) return current;
  const DWORD fresh = FlsAlloc(release);
  if (fresh == FLS_OUT_OF_INDEXES) std::abort();
  if (slot.compare_exchange_strong(current, fresh, std::memory_order_acq_rel)) return fresh;
  FlsFree(fresh);
  return current;
}

}  // namespace

extern "C" {

ExceptionGlobals* __cxa_get_globals() noexcept {
  // Unwinding must not change what GetLastError says to a handler.
  const DWORD lastError = GetLastError();
  const DWORD index = globalsSlot();
  auto* globals = static_cast<ExceptionGlobals*>(FlsGetValue(index));
  if (!globals) {
    globals = static_cast<ExceptionGlobals*>(HeapAlloc(GetProcessHeap(), HEAP_ZERO_MEMORY, sizeof(ExceptionGlobals)));
    // Without it no exception can be thrown or caught: end as the runtime would.
    if (!globals || !FlsSetValue(index, globals)) std::abort();
  }
  SetLastError(lastError);
  return globals;
}

ExceptionGlobals* __cxa_get_globals_fast() noexcept { return __cxa_get_globals(); }

}  // extern "C"
