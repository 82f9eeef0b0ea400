/*
 * Runs a function on a new thread with a chosen stack size and waits for it, reporting whether it
 * ran, threw or could not start. The Job lives on the caller's stack, which works only because the
 * join comes before the return.
 */
#include <pthread.h>

#include "platform/platform.h"

namespace calvorin::platform {
namespace {
struct Job {
  const std::function<void()>* body;
  bool failed = false;
};

void* trampoline(void* arg) {
  auto* job = static_cast<Job*>(arg);
  try {
    (*job->body)();
  } catch (...) {
    // An exception must not leave a thread's start function, as that would terminate the program.
    job->failed = true;
  }
  return nullptr;
}
}  // namespace

ThreadOutcome run_on_thread_with_stack(std::size_t stack_bytes, const std::function<void()>& body) {
  pthread_attr_t attr;
  if (pthread_attr_init(&attr) != 0) return ThreadOutcome::cannot_create;
  Job job{&body};
  pthread_t th;
  bool created = pthread_attr_setstacksize(&attr, stack_bytes) == 0 &&
                 pthread_create(&th, &attr, trampoline, &job) == 0;
  pthread_attr_destroy(&attr);
  if (!created) return ThreadOutcome::cannot_create;
  pthread_join(th, nullptr);
  return job.failed ? ThreadOutcome::failed : ThreadOutcome::ok;
}

}  // namespace calvorin::platform
