#include <fcntl.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "platform/platform.h"

namespace calvorin::platform {

void startup_mark(const char* name) {
  const char* file = std::getenv("CALVORIN_STARTUP_MARKS");
  if (!file || !*file) return;
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  char line[128];
  int n = std::snprintf(line, sizeof line, "%s %lld\n", name,
                        static_cast<long long>(ts.tv_sec) * 1000000000LL + ts.tv_nsec);
  int fd = ::open(file, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return;
  if (n > 0 && ::write(fd, line, static_cast<size_t>(n)) < 0) {
  }
  ::close(fd);
}

}  // namespace calvorin::platform
