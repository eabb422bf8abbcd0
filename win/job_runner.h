// JobRunner: runs a window's long jobs (a library call) on a worker thread,
// one at a time, while the window stays responsive (Windows only). The
// desktop program's pages and the installer program's window both run on it.
//
// The page names the controls that work only while it is idle and those that
// work only while a job runs (Abort); the runner switches them, starts the
// worker at the highest thread priority, puts the process priority class back
// when the job returns (a library job sets it for the whole process), releases
// the thread, and then calls the page back on its own (UI) thread.
//
// Cancelling: the job's progress callback calls checkpoint() on the worker.
// That is the only place where a job learns that the user wants it to stop,
// and the only place where it waits while the UI thread asks the user
// (askToCancel). The worker is never suspended from outside, so it never
// stops while it holds a lock of the library or of the heap.
#pragma once
#include <windows.h>

#include <atomic>
#include <functional>
#include <vector>

namespace plenvok {

class JobRunner {
 public:
  JobRunner();
  // A job still running is asked to cancel and waited for.
  ~JobRunner();
  JobRunner(const JobRunner&) = delete;
  JobRunner& operator=(const JobRunner&) = delete;

  // Takes the page window (from its WM_INITDIALOG); the end of a job is
  // delivered through it.
  void attach(HWND page);
  // Controls enabled only while idle, and controls enabled only while busy.
  void setControls(std::vector<int> idleControls, std::vector<int> busyControls);

  // Starts `job` on a new worker thread; the controls turn busy at once.
  // Returns false (the controls stay idle) when a job runs already or the
  // thread cannot be created.
  bool start(std::function<int()> job);
  // Called on the UI thread after a job returned, with its result, once the
  // controls are idle again.
  std::function<void(int result)> onFinished;

  // Whether a job runs (from start() until the page was told it ended).
  bool busy() const { return workerThreadId_.load() != 0; }
  DWORD workerThreadId() const { return workerThreadId_.load(); }

  // Worker thread, from the job's progress callback: waits while the UI
  // thread holds the job, then tells whether cancellation was requested.
  bool checkpoint();
  bool cancelRequested() const { return busy() && controlsEnabled_.load() == 1; }

  // UI thread: holds the job at its next checkpoint while `ask` runs (a
  // question to the user) and requests cancellation when it returns true.
  // Does nothing while idle.
  void askToCancel(const std::function<bool()>& ask);
  void requestCancel();

  // UI thread: waits until no job runs, processing this thread's messages.
  void waitUntilIdle();
  // UI thread: asks a running job to cancel and waits until its thread has
  // ended (without calling onFinished); for owners that go away.
  void cancelAndWait();

 private:
  static DWORD WINAPI threadMain(void* self);
  static LRESULT CALLBACK pageSubclassProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR id,
                                           DWORD_PTR self);
  void setControlsEnabled(int flag);
  void setHeld(bool held);
  void finish();

  std::atomic<HWND> page_{nullptr};
  std::vector<int> idleControls_;
  std::vector<int> busyControls_;
  std::function<int()> job_;
  HANDLE thread_ = nullptr;
  std::atomic<DWORD> workerThreadId_{0};
  // 1 while idle, 0 while a job runs; set to 1 during a job, it is the
  // cancel request. Written by both threads.
  std::atomic<int> controlsEnabled_{1};
  std::atomic<int> result_{0};
  // System locks rather than std::mutex, whose threads runtime would add to
  // the installer program's size.
  SRWLOCK holdLock_ = SRWLOCK_INIT;
  CONDITION_VARIABLE holdChanged_ = CONDITION_VARIABLE_INIT;
  bool held_ = false;
};

}  // namespace plenvok
