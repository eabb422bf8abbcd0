// One helper thread that runs one piece of work and is then waited for, on
// the system's own threads: the programs that share the decoder (the
// installer program among them) then carry no threads runtime of the
// standard library's.
#pragma once

namespace plenvok {

class HelperThread {
 public:
  using Work = void (*)(void* context);

  HelperThread() = default;
  ~HelperThread() { join(); }
  HelperThread(const HelperThread&) = delete;
  HelperThread& operator=(const HelperThread&) = delete;

  // Runs work(context) on a new thread; false when none could be started.
  bool start(Work work, void* context);
  // Waits until the work is done; at once when no thread runs.
  void join();

  // What the new thread does (called from the platform's thread entry).
  static void run(HelperThread* self) { self->work_(self->context_); }

 private:
  Work work_ = nullptr;
  void* context_ = nullptr;
  void* handle_ = nullptr;  // the thread, while it has not been joined
};

}  // namespace plenvok
