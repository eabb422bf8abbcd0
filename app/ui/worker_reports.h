// WorkerReports: what a worker thread produces for a window to show. The
// worker pushes reports (data only, never a window call but one posted
// wake-up); the window's thread takes them when the message arrives and
// shows them, in the order they were pushed.
#pragma once
#include <windows.h>

#include <utility>
#include <vector>

namespace plenvok::ui {

template <class Report>
class WorkerReports {
 public:
  WorkerReports() = default;
  WorkerReports(const WorkerReports&) = delete;
  WorkerReports& operator=(const WorkerReports&) = delete;

  // The window that is told (with `message`, no parameters) that reports wait.
  void attach(HWND window, UINT message) {
    window_ = window;
    message_ = message;
  }

  // Any thread.
  void push(Report report) {
    AcquireSRWLockExclusive(&lock_);
    reports_.push_back(std::move(report));
    const bool wake = !wakeUpPosted_;
    wakeUpPosted_ = true;
    ReleaseSRWLockExclusive(&lock_);
    if (wake && window_) PostMessageW(window_, message_, 0, 0);
  }

  // The window's thread: every report pushed so far, oldest first.
  std::vector<Report> take() {
    AcquireSRWLockExclusive(&lock_);
    std::vector<Report> taken = std::move(reports_);
    reports_.clear();
    wakeUpPosted_ = false;
    ReleaseSRWLockExclusive(&lock_);
    return taken;
  }

 private:
  HWND window_ = nullptr;
  UINT message_ = 0;
  SRWLOCK lock_ = SRWLOCK_INIT;
  std::vector<Report> reports_;
  bool wakeUpPosted_ = false;
};

}  // namespace plenvok::ui
