/*
 * Starts and joins HelperThread's work with pthreads. The pthread_t is kept on the heap behind
 * handle_, and start first joins any thread still running.
 */
#include <pthread.h>

#include <new>

#include "helper_thread.h"

namespace plenvok {

bool HelperThread::start(Work work, void* context) {
  join();
  work_ = work;
  context_ = context;
  pthread_t* thread = new (std::nothrow) pthread_t;
  if (!thread) return false;
  // A lambda without captures converts to the plain function pointer that pthread_create takes.
  const auto entry = [](void* self) -> void* {
    run(static_cast<HelperThread*>(self));
    return nullptr;
  };
  if (pthread_create(thread, nullptr, entry, this) != 0) {
    delete thread;
    return false;
  }
  handle_ = thread;
  return true;
}

void HelperThread::join() {
  if (!handle_) return;
  pthread_t* thread = static_cast<pthread_t*>(handle_);
  pthread_join(*thread, nullptr);
  delete thread;
  handle_ = nullptr;
}

}  // namespace plenvok
