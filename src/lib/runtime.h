#pragma once
// The asynchronous runtime: worker threads for the network commands and a
// separate pool for blocking work (loopback listeners, PDF drivers). Created
// on first use and kept until the process ends.
#include <functional>

namespace calvorin::lib {

class AsyncRuntime {
 public:
  // The process's runtime, created on the first call.
  static AsyncRuntime& get();
  // True once get() has been called.
  static bool started();

  void spawn(std::function<void()> task);
  void spawn_blocking(std::function<void()> task);

 private:
  AsyncRuntime();
  struct Pool;
  Pool* workers_;
  Pool* blocking_;
};

}  // namespace calvorin::lib
