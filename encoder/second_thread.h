// Work run on a second thread, or in join() when no thread could be started.
#pragma once
#include <functional>
#include <system_error>
#include <thread>

namespace plenvok {

class SecondThread {
 public:
  // No work (an empty function): nothing runs.
  explicit SecondThread(std::function<void()> work) : work_(std::move(work)) {
    if (!work_) return;
    try {
      thread_ = std::thread(work_);
    } catch (const std::system_error&) {
    }
  }
  // Waits for a started thread; work that never started is dropped.
  ~SecondThread() {
    if (thread_.joinable()) thread_.join();
  }
  SecondThread(const SecondThread&) = delete;
  SecondThread& operator=(const SecondThread&) = delete;

  void join() {
    if (thread_.joinable())
      thread_.join();
    else if (work_)
      work_();
    work_ = nullptr;
  }

 private:
  std::function<void()> work_;
  std::thread thread_;
};

}  // namespace plenvok
