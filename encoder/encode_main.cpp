// The job entry: one job at a time per process, then the driver.
#include <cstdio>

#include "common/platform/process_lock.h"
#include "common/platform/process_priority.h"
#include "encode_job.h"
#include "plenvok_encode.h"

using namespace plenvok;

namespace {

plenvok::ProcessLock jobLock;  // created when the library is loaded

void printNotice(const char16_t*, const char16_t*) {
  std::fprintf(stderr, "%s: %s\n", "Initial parameters", "Empty Values?");
}

EncodeNoticeHandler defaultNotice = printNotice;  // the DLL shows a message box instead
EncodeNoticeHandler noticeHandler = nullptr;

void showNotice(const char16_t* text, const char16_t* caption) {
  (noticeHandler ? noticeHandler : defaultNotice)(text, caption);
}

}  // namespace

void plenvok::setDefaultNoticeHandler(EncodeNoticeHandler handler) { defaultNotice = handler; }

extern "C" {

void PlenvokEncodeSetNoticeHandler(EncodeNoticeHandler handler) { noticeHandler = handler; }

int32_t PLENVOK_STDCALL PlenvokEncodeMain(const EncodeJobParams* params) {
  if (!params) return kEncodeFailed;
  plenvok::setProcessPriority(params->priority);
  plenvok::ProcessLockGuard guard(jobLock);
  if (params->sourcePath[0] == 0 || params->targetPath[0] == 0 || params->patchPath[0] == 0) {
    showNotice(u"Empty Values?", u"Initial parameters");
    return kEncodeEmptyPath;
  }
  plenvok::EncodeJob job(*params);
  if (!job.setUp()) return kEncodeFailed;
  return job.run();
}

}  // extern "C"
