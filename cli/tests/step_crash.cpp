// For crash tests: with PLENVOK_CRASH_AT_STEP=N in the environment, the
// tool ends itself hard at the N-th step of a patch-set update (counted from
// 1), as a power cut would end it: no destructors, no flushes. With
// PLENVOK_LOG_STEPS set, each step is named on standard error as reached.
#include <cstdio>
#include <cstdlib>

#include "decoder/set_journal.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <unistd.h>
#endif

namespace {

long crashAt = 0;
long reached = 0;
bool logSteps = false;

void onStep(const char* step) {
  ++reached;
  if (logSteps) std::fprintf(stderr, "step %ld: %s\n", reached, step);
  if (reached != crashAt) return;
  std::fprintf(stderr, "ended at step %ld (%s)\n", reached, step);
  std::fflush(stderr);
#ifdef _WIN32
  TerminateProcess(GetCurrentProcess(), 86);
#else
  _exit(86);
#endif
}

const bool installed = [] {
  if (const char* at = std::getenv("PLENVOK_CRASH_AT_STEP")) crashAt = std::strtol(at, nullptr, 10);
  logSteps = std::getenv("PLENVOK_LOG_STEPS") != nullptr;
  if (crashAt > 0 || logSteps) plenvok::set_apply::setStepHook(onStep);
  return true;
}();

}  // namespace
