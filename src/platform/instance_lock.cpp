#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>

#include "platform/platform.h"

namespace calvorin::platform {

LockOutcome acquire_instance_lock(const std::filesystem::path& file, int* error) {
  // Kept open until the process ends; the system drops the lock with it.
  static int held_fd = -1;
  if (held_fd >= 0) return LockOutcome::acquired;
  int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) {
    if (error) *error = errno;
    return LockOutcome::failed;
  }
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    int e = errno;
    ::close(fd);
    if (error) *error = e;
    return e == EWOULDBLOCK ? LockOutcome::held_elsewhere : LockOutcome::failed;
  }
  held_fd = fd;
  return LockOutcome::acquired;
}

}  // namespace calvorin::platform
