// pthread_once, for the 32-bit installer program. Its exception unwinder
// (DWARF tables, on 32 bits) sets up its tables once through pthread_once,
// and the POSIX threads layer that defines it brings some 25 KB of thread
// machinery along. The installer program starts its threads with the
// system's own calls, so that layer is not linked, and this stands in.
// (A program that starts POSIX threads would get a second definition here
// and fail to link: drop this file then.)
#include <windows.h>
#include <pthread.h>

// 0: not run (PTHREAD_ONCE_INIT), 1: running, 2: done.
int pthread_once(pthread_once_t* once, void (*init)(void)) {
  for (;;) {
    const long state = InterlockedCompareExchange(once, 1, 0);
    if (state == 0) {
      init();
      InterlockedExchange(once, 2);
      return 0;
    }
    if (state == 2) return 0;
    Sleep(1);  // another thread is running it: let it finish, whatever its priority
  }
}
