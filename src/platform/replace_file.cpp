#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/platform.h"

namespace calvorin::platform {

namespace {

int write_all(int fd, std::string_view data) {
  while (!data.empty()) {
    ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    data.remove_prefix(static_cast<std::size_t>(n));
  }
  return 0;
}

// Read from /proc rather than with umask(), which would change it for a
// moment under the other threads' feet.
mode_t current_umask() {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line))
    if (line.rfind("Umask:", 0) == 0) return static_cast<mode_t>(std::stoul(line.substr(6), nullptr, 8));
  return 022;
}

}  // namespace

ReplaceOutcome replace_file(const std::string& path, std::string_view data) {
  struct stat st{};
  const bool exists = ::lstat(path.c_str(), &st) == 0;
  bool by_rename = !exists || (S_ISREG(st.st_mode) && st.st_nlink == 1 && ::access(path.c_str(), W_OK) == 0);
  std::string tmpl;
  int fd = -1;
  if (by_rename) {
    std::filesystem::path fp(path);
    std::filesystem::path dir = fp.has_parent_path() ? fp.parent_path() : std::filesystem::path(".");
    tmpl = (dir / ".calvorin-XXXXXX").string();
    fd = ::mkstemp(tmpl.data());
    if (fd < 0) {
      // A full disk refuses the temporary file as it would the content:
      // writing in place would only cut the earlier file.
      if (errno == ENOSPC || errno == EDQUOT) return {errno, false};
      by_rename = false;
    }
  }
  if (by_rename) {
    ::fchmod(fd, exists ? (st.st_mode & 07777) : (0666 & ~current_umask()));
    int e = write_all(fd, data);
    // Flushed before it takes the name: a crash leaves the old file or the
    // whole new one.
    if (!e && ::fsync(fd) != 0) e = errno;
    if (::close(fd) != 0 && !e) e = errno;
    if (!e && std::rename(tmpl.c_str(), path.c_str()) != 0) e = errno;
    if (e) ::unlink(tmpl.c_str());
    return {e, false};
  }
  // O_NONBLOCK: a FIFO put in place since the check is refused, not waited on.
  fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NONBLOCK | O_NOCTTY, 0666);
  if (fd < 0) return {errno, true};
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  int e = write_all(fd, data);
  ::close(fd);
  return {e, true};
}

}  // namespace calvorin::platform
