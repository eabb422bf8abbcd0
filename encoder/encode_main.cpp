// The job entry: one job at a time per process, then the driver.
#include <cstdio>

#include "common/platform/process_lock.h"
#include "common/platform/process_priority.h"
#include "encode_job.h"
#include "plenvok_encode.h"

#ifdef _WIN32
#include <windows.h>
#endif

namespace {

plenvok::ProcessLock jobLock;  // created when the library is loaded
EncodeNoticeHandler noticeHandler = nullptr;

void showNotice(const char16_t* text, const char16_t* caption) {
  if (noticeHandler) return noticeHandler(text, caption);
#ifdef _WIN32
  MessageBoxW(nullptr, reinterpret_cast<const wchar_t*>(text), reinterpret_cast<const wchar_t*>(caption), MB_OK);
#else
  std::fprintf(stderr, "%s: ", "Initial parameters");
  std::fprintf(stderr, "%s\n", "Empty Values?");
  (void)text;
  (void)caption;
#endif
}

}  // namespace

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
