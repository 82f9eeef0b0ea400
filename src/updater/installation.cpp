#include "updater/installation.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <string>

extern char** environ;

namespace calvorin::updater {
namespace {

// dpkg -S answers 0 when a package owns the path. Its argument is a pattern:
// a path with wildcard characters is not asked about.
bool listed_by_dpkg(const std::string& path) {
  if (path.find_first_of("*?[\\") != std::string::npos) return false;
  posix_spawn_file_actions_t actions;
  if (posix_spawn_file_actions_init(&actions) != 0) return false;
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  std::string name = "dpkg", option = "-S", arg = path;
  char* argv[] = {name.data(), option.data(), arg.data(), nullptr};
  pid_t pid = -1;
  int spawned = posix_spawnp(&pid, "dpkg", &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) return false;  // no dpkg: not a Debian system
  int status = 0;
  while (waitpid(pid, &status, 0) < 0)
    if (errno != EINTR) return false;
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace

bool installed_by_system(const std::filesystem::path& exe) {
  struct stat st {};
  if (::stat(exe.c_str(), &st) != 0) return false;
  if (st.st_uid != ::geteuid()) return true;
  if (::access(exe.c_str(), W_OK) != 0) return true;
  if (::access(exe.parent_path().c_str(), W_OK) != 0) return true;
  return listed_by_dpkg(exe.string());
}

}  // namespace calvorin::updater
