#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include "platform/platform.h"

namespace calvorin::platform {

bool acquire_instance_lock(const std::filesystem::path& file) {
  // Kept open until the process ends; the system drops the lock with it.
  static int held_fd = -1;
  if (held_fd >= 0) return true;
  int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    ::close(fd);
    return false;
  }
  held_fd = fd;
  return true;
}

}  // namespace calvorin::platform
