// The guards around function-local statics, for the installer program. The
// library's own wait on a POSIX condition variable, which brings the POSIX
// threads layer into the link; these wait with the system's own calls. The
// statics are few and quick to build (a registered window message, the
// processor's features, the decoder's job locks), and more than one thread
// can reach some of them first, so a guard is still needed.
//
// A guard is 64 bits. Its first byte says "built": the compiler reads it
// inline, and calls here only while it is 0. The second 32-bit half says "a
// thread is building it".
#include <windows.h>

#include <cstdint>

namespace {

char* builtFlag(uint64_t* guard) { return reinterpret_cast<char*>(guard); }
LONG* buildingFlag(uint64_t* guard) { return reinterpret_cast<LONG*>(guard) + 1; }

}  // namespace

extern "C" {

// Returns 1 when the caller is to build the static, 0 when it is built.
int __cxa_guard_acquire(uint64_t* guard) {
  for (;;) {
    if (__atomic_load_n(builtFlag(guard), __ATOMIC_ACQUIRE)) return 0;
    if (InterlockedCompareExchange(buildingFlag(guard), 1, 0) == 0) {
      if (!__atomic_load_n(builtFlag(guard), __ATOMIC_ACQUIRE)) return 1;
      __atomic_store_n(buildingFlag(guard), 0, __ATOMIC_RELEASE);  // built between the two looks
      return 0;
    }
    Sleep(1);  // another thread is building it: let it finish, whatever its priority
  }
}

void __cxa_guard_release(uint64_t* guard) {
  __atomic_store_n(builtFlag(guard), 1, __ATOMIC_RELEASE);
  __atomic_store_n(buildingFlag(guard), 0, __ATOMIC_RELEASE);
}

// The constructor threw: the next thread to come tries again. Code built
// without exceptions never calls this; it is defined so that the library's
// guards are never linked beside these.
void __cxa_guard_abort(uint64_t* guard) { __atomic_store_n(buildingFlag(guard), 0, __ATOMIC_RELEASE); }

}  // extern "C"
