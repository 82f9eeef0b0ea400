#include "lib/runtime.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

namespace calvorin::lib {

// A queue served by threads; a pool with `grow` adds a thread whenever every
// thread is busy, so blocking tasks never wait behind each other.
struct AsyncRuntime::Pool {
  Pool(unsigned threads, bool grow) : grow_(grow) {
    for (unsigned i = 0; i < threads; ++i) add_thread();
  }

  void push(std::function<void()> task) {
    {
      std::lock_guard lk(m_);
      q_.push_back(std::move(task));
      // A woken thread counts as idle until it takes its task, so compare
      // with what is queued rather than with zero.
      if (grow_ && q_.size() > idle_) add_thread();
    }
    cv_.notify_one();
  }

 private:
  void add_thread() {
    std::thread([this] { loop(); }).detach();
  }
  void loop() {
    std::unique_lock lk(m_);
    while (true) {
      ++idle_;
      cv_.wait(lk, [&] { return !q_.empty(); });
      --idle_;
      auto task = std::move(q_.front());
      q_.pop_front();
      lk.unlock();
      try {
        task();
      } catch (...) {
        // A task answers its own call; nothing is left to report here.
      }
      lk.lock();
    }
  }

  bool grow_;
  std::mutex m_;
  std::condition_variable cv_;
  std::deque<std::function<void()>> q_;
  unsigned idle_ = 0;
};

namespace {
std::atomic<bool> g_started{false};
}

AsyncRuntime::AsyncRuntime()
    : workers_(new Pool(std::max(2u, std::thread::hardware_concurrency()), false)), blocking_(new Pool(0, true)) {}

AsyncRuntime& AsyncRuntime::get() {
  // Never destroyed: tasks may still run while the process ends.
  static AsyncRuntime* rt = [] {
    g_started = true;
    return new AsyncRuntime();
  }();
  return *rt;
}

bool AsyncRuntime::started() { return g_started; }

void AsyncRuntime::spawn(std::function<void()> task) { workers_->push(std::move(task)); }
void AsyncRuntime::spawn_blocking(std::function<void()> task) { blocking_->push(std::move(task)); }

}  // namespace calvorin::lib
