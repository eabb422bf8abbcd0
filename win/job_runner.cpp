#include "win/job_runner.h"

#include <commctrl.h>

#include <utility>

namespace plenvok {

namespace {

// Posted by the worker to the page when its job returned.
UINT jobEndedMessage() {
  static const UINT message = RegisterWindowMessageW(L"Plenvok.JobEnded");
  return message;
}

// The process priority class from before the first of the jobs that run at
// once; the last job to end puts it back.
SRWLOCK priorityLock = SRWLOCK_INIT;
int jobsRunning = 0;
DWORD priorityBeforeJobs = NORMAL_PRIORITY_CLASS;

void jobBegins() {
  AcquireSRWLockExclusive(&priorityLock);
  if (jobsRunning++ == 0) {
    const DWORD current = GetPriorityClass(GetCurrentProcess());
    priorityBeforeJobs = current ? current : NORMAL_PRIORITY_CLASS;
  }
  ReleaseSRWLockExclusive(&priorityLock);
}

void jobEnds() {
  AcquireSRWLockExclusive(&priorityLock);
  if (--jobsRunning == 0) SetPriorityClass(GetCurrentProcess(), priorityBeforeJobs);
  ReleaseSRWLockExclusive(&priorityLock);
}

// Waits for a thread while this (UI) thread keeps answering the messages the
// thread sends to its windows.
void waitForThread(HANDLE thread) {
  while (MsgWaitForMultipleObjects(1, &thread, FALSE, INFINITE, QS_SENDMESSAGE) == WAIT_OBJECT_0 + 1) {
    MSG message;
    PeekMessageW(&message, nullptr, 0, 0, PM_NOREMOVE | PM_QS_SENDMESSAGE);
  }
}

}  // namespace

JobRunner::JobRunner() = default;

JobRunner::~JobRunner() {
  cancelAndWait();
  if (page_) RemoveWindowSubclass(page_, pageSubclassProc, 0);
}

void JobRunner::cancelAndWait() {
  if (!thread_) return;
  requestCancel();
  setHeld(false);
  waitForThread(thread_);
  CloseHandle(thread_);
  thread_ = nullptr;
  workerThreadId_ = 0;
  controlsEnabled_ = 1;
}

void JobRunner::attach(HWND page) {
  if (page_) RemoveWindowSubclass(page_, pageSubclassProc, 0);
  page_ = page;
  if (page_) SetWindowSubclass(page_, pageSubclassProc, 0, reinterpret_cast<DWORD_PTR>(this));
}

void JobRunner::setControls(std::vector<int> idleControls, std::vector<int> busyControls) {
  idleControls_ = std::move(idleControls);
  busyControls_ = std::move(busyControls);
}

void JobRunner::setControlsEnabled(int flag) {
  controlsEnabled_ = flag;
  const HWND page = page_.load();
  if (!page) return;
  for (int id : idleControls_) EnableWindow(GetDlgItem(page, id), flag != 0);
  for (int id : busyControls_) EnableWindow(GetDlgItem(page, id), flag == 0);
  // A disabled control cannot keep the keyboard focus: hand it to the first
  // control that works in the new state.
  HWND focus = GetFocus();
  if (!focus || !IsWindowEnabled(focus)) {
    for (int id : flag ? idleControls_ : busyControls_) {
      HWND control = GetDlgItem(page, id);
      if (control && IsWindowEnabled(control) && IsWindowVisible(control)) {
        SendMessageW(page, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(control), TRUE);
        break;
      }
    }
  }
}

bool JobRunner::start(std::function<int()> job) {
  if (busy() || thread_) return false;
  job_ = std::move(job);
  setControlsEnabled(0);
  DWORD id = 0;
  thread_ = CreateThread(nullptr, 0, threadMain, this, CREATE_SUSPENDED, &id);
  if (!thread_) {
    setControlsEnabled(1);
    return false;
  }
  workerThreadId_ = id;
  SetThreadPriority(thread_, THREAD_PRIORITY_HIGHEST);
  ResumeThread(thread_);
  return true;
}

DWORD WINAPI JobRunner::threadMain(void* self) {
  auto& runner = *static_cast<JobRunner*>(self);
  jobBegins();
  runner.result_ = runner.job_();
  jobEnds();
  // The rest happens on the page's thread; without a page there is nobody
  // to tell, and the runner is idle at once.
  const HWND page = runner.page_.load();
  if (!page || !PostMessageW(page, jobEndedMessage(), 0, 0)) runner.workerThreadId_ = 0;
  return 0;
}

void JobRunner::finish() {
  if (!thread_) return;
  WaitForSingleObject(thread_, INFINITE);  // it has posted its last message and returns
  CloseHandle(thread_);
  thread_ = nullptr;
  job_ = nullptr;
  workerThreadId_ = 0;
  setControlsEnabled(1);
  if (onFinished) onFinished(result_.load());
}

LRESULT CALLBACK JobRunner::pageSubclassProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR,
                                             DWORD_PTR self) {
  if (message == jobEndedMessage()) {
    reinterpret_cast<JobRunner*>(self)->finish();
    return 0;
  }
  if (message == WM_NCDESTROY) {
    auto* runner = reinterpret_cast<JobRunner*>(self);
    RemoveWindowSubclass(window, pageSubclassProc, 0);
    runner->page_ = nullptr;
  }
  return DefSubclassProc(window, message, wParam, lParam);
}

void JobRunner::setHeld(bool held) {
  AcquireSRWLockExclusive(&holdLock_);
  held_ = held;
  ReleaseSRWLockExclusive(&holdLock_);
  if (!held) WakeAllConditionVariable(&holdChanged_);
}

bool JobRunner::checkpoint() {
  AcquireSRWLockExclusive(&holdLock_);
  while (held_) SleepConditionVariableSRW(&holdChanged_, &holdLock_, INFINITE, 0);
  ReleaseSRWLockExclusive(&holdLock_);
  return controlsEnabled_.load() == 1;
}

void JobRunner::requestCancel() {
  if (busy()) controlsEnabled_ = 1;
}

void JobRunner::askToCancel(const std::function<bool()>& ask) {
  if (!busy()) return;
  setHeld(true);
  const bool cancel = ask();
  if (cancel) requestCancel();
  setHeld(false);
}

void JobRunner::waitUntilIdle() {
  while (busy()) {
    MsgWaitForMultipleObjects(0, nullptr, FALSE, 50, QS_ALLINPUT);
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&message);
      DispatchMessageW(&message);
    }
  }
}

}  // namespace plenvok
