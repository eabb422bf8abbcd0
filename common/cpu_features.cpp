// Asked of the processor directly: the compiler's own feature test links its
// whole table of processor models into every program that uses it, the
// installer program among them, to answer two questions.
#include "cpu_features.h"

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>

namespace plenvok {
namespace {

bool askSse42() {
  unsigned a, b, c, d;
  return __get_cpuid(1, &a, &b, &c, &d) && (c & bit_SSE4_2);
}

bool askAvx2() {
  unsigned a, b, c, d;
  if (!__get_cpuid(1, &a, &b, &c, &d) || !(c & bit_OSXSAVE) || !(c & bit_AVX)) return false;
  // The system must save the vector registers' upper halves on a task switch
  // (XCR0: SSE and AVX state).
  unsigned low, high;
  __asm__("xgetbv" : "=a"(low), "=d"(high) : "c"(0));
  if ((low & 6) != 6) return false;
  return __get_cpuid_count(7, 0, &a, &b, &c, &d) && (b & bit_AVX2);
}

}  // namespace

bool cpuHasSse42() {
  static const bool yes = askSse42();
  return yes;
}

bool cpuHasAvx2() {
  static const bool yes = askAvx2();
  return yes;
}

}  // namespace plenvok
#endif
