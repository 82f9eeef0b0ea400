/*
 * Appends named monotonic timestamps to the file given by an environment variable, and silently
 * skips a mark when the file cannot be opened.
 */
#include <fcntl.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "platform/platform.h"

namespace calvorin::platform {

void startup_mark(const char* name) {
  if (!std::getenv("CALVORIN_STARTUP_MARKS")) return;
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  // For example 3 s and 5 ns become 3000000005.
  startup_mark_at(name, static_cast<long long>(ts.tv_sec) * 1000000000LL + ts.tv_nsec);
}

void startup_mark_at(const char* name, long long monotonic_ns) {
  const char* file = std::getenv("CALVORIN_STARTUP_MARKS");
  if (!file || !*file) return;
  char line[128];
  int n = std::snprintf(line, sizeof line, "%s %lld\n", name, monotonic_ns);
  // O_APPEND with a single write puts the line at the file's current end, even when several
  // processes add marks.
  int fd = ::open(file, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return;
  if (n > 0 && ::write(fd, line, static_cast<size_t>(n)) < 0) {
  }
  ::close(fd);
}

}  // namespace calvorin::platform
