#include "test_support.h"

#include <nlohmann/json.hpp>

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace calvorin::testing {

int local_year() {
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  return local.tm_year + 1900;
}

void sleep_ms(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

// PSS of a process and all its descendants, in MiB.
double tree_pss_mib(int root) {
  std::map<pid_t, pid_t> parent;
  if (DIR* d = opendir("/proc")) {
    while (dirent* e = readdir(d)) {
      pid_t pid = std::atoi(e->d_name);
      if (pid <= 0) continue;
      std::ifstream st("/proc/" + std::string(e->d_name) + "/stat");
      std::string s((std::istreambuf_iterator<char>(st)), {});
      // The command name sits in parentheses and may itself contain spaces or ')', so parsing
      // starts after the last one: for "42 (a) b) S 7 ..." the text from rp + 2 is "S 7 ...",
      // which gives parent 7.
      auto rp = s.rfind(')');
      if (rp == std::string::npos) continue;
      std::istringstream rest(s.substr(rp + 2));
      std::string state;
      pid_t ppid;
      rest >> state >> ppid;
      parent[pid] = ppid;
    }
    closedir(d);
  }
  std::set<pid_t> tree = {root};
  // The map is ordered by pid, and a child can have a lower pid than its parent, so one pass is
  // not enough. With root 40, 50 a child of 40 and 10 a child of 50, the first pass adds 50, the
  // second adds 10 and the third adds nothing and ends the loop.
  for (bool grew = true; grew;) {
    grew = false;
    for (auto& [pid, pp] : parent)
      if (tree.count(pp) && !tree.count(pid)) grew = tree.insert(pid).second;
  }
  double kib = 0;
  for (pid_t pid : tree) {
    // A process that has ended meanwhile, or whose file cannot be read, yields no lines and adds
    // nothing to the sum.
    std::ifstream in("/proc/" + std::to_string(pid) + "/smaps_rollup");
    double v = 0;
    std::string line;
    while (std::getline(in, line)) {
      // The colon keeps out Pss_Anon, Pss_File and similar lines, which are parts of the same
      // total and would be counted twice.
      if (line.rfind("Pss:", 0) == 0) {
        std::istringstream ls(line.substr(4));
        ls >> v;
        kib += v;
      }
    }
  }
  return kib / 1024.0;
}

TempDir::TempDir() {
  // mkdtemp replaces the X's in place, so it needs a writable string, and path_ is taken from it
  // afterwards.
  std::string tmpl = (fs::temp_directory_path() / "calvorin-test-XXXXXX").string();
  if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
  path_ = tmpl;
}

TempDir::~TempDir() {
  std::error_code ec;
  // Make everything removable again (tests may drop write bits).
  for (auto it = fs::recursive_directory_iterator(path_, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec)) {
    fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
  }
  fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, ec);
  fs::remove_all(path_, ec);
}

TempHome::TempHome() {
  for (auto& p : {data_home(), config_home(), cache_home(), runtime_dir()}) fs::create_directories(p);
  // Replaced rather than added to, so that group and others lose access whatever the umask: the
  // XDG rules ask for a runtime folder open to its owner alone.
  fs::permissions(runtime_dir(), fs::perms::owner_all, fs::perm_options::replace);
}

std::map<std::string, std::string> TempHome::env() const {
  // An empty value means "remove": both Process and apply_to_process() unset such a variable,
  // which keeps the session bus and download folder of whoever runs the tests out of the program.
  return {{"HOME", home().string()},
          {"XDG_DATA_HOME", data_home().string()},
          {"XDG_CONFIG_HOME", config_home().string()},
          {"XDG_CACHE_HOME", cache_home().string()},
          {"XDG_RUNTIME_DIR", runtime_dir().string()},
          {"XDG_DOWNLOAD_DIR", ""},
          {"DBUS_SESSION_BUS_ADDRESS", ""},
          // The program run by a test or a benchmark never looks for updates
          // on the maker's server.
          {"CALVORIN_NO_UPDATE_CHECK", "1"}};
}

void TempHome::apply_to_process() const {
  for (auto& [k, v] : env()) {
    if (v.empty())
      unsetenv(k.c_str());
    else
      setenv(k.c_str(), v.c_str(), 1);
  }
}

Xvfb::Xvfb() {
  // With -displayfd the server picks a free display number itself and writes it to this pipe when
  // it is ready, so the pipe carries both the number and the readiness signal. It is made without
  // close-on-exec because the write end has to survive execlp.
  int fds[2];
  if (pipe(fds) != 0) return;
  pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    int devnull = open("/dev/null", O_RDWR);
    dup2(devnull, 0);
    dup2(devnull, 1);
    dup2(devnull, 2);
    std::string fd = std::to_string(fds[1]);
    execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1920x1080x24", "-nolisten", "tcp",
           "-noreset", static_cast<char*>(nullptr));
    // Reached when Xvfb could not be executed. Leaving closes the last write end, so the parent
    // reads end of file and finds no number.
    _exit(127);
  }
  // Without this close the parent would hold a write end itself and would sit out the poll limit
  // instead of seeing end of file when the server dies.
  close(fds[1]);
  if (pid < 0) {
    close(fds[0]);
    return;
  }
  std::string num;
  char c;
  // The 10 s limit applies to each byte awaited, not to the whole number. "99" and a newline give
  // the display ":99".
  pollfd p{fds[0], POLLIN, 0};
  while (poll(&p, 1, 10000) > 0 && read(fds[0], &c, 1) == 1 && c != '\n') num += c;
  close(fds[0]);
  if (num.empty()) {
    ::kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    return;
  }
  pid_ = pid;
  display_ = ":" + num;
}

Xvfb::~Xvfb() {
  if (pid_ <= 0) return;
  ::kill(pid_, SIGTERM);
  // A server stuck on a client would hold the test for ever: killed after 5 s.
  for (int i = 0; i < 500; ++i) {
    if (waitpid(pid_, nullptr, WNOHANG) == pid_) return;
    sleep_ms(10);
  }
  ::kill(pid_, SIGKILL);
  waitpid(pid_, nullptr, 0);
}

namespace {
long long now_ms() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}
}  // namespace

// Both pipes are close-on-exec so that other children do not inherit them and hold them open; the
// copies made on 1 and 2 by the file actions lose that flag and stay open in the child.
Process::Process(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env) {
  int out[2], err[2];
  if (pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  std::vector<std::string> envs;
  for (char** e = environ; *e; ++e) {
    std::string s = *e;
    auto eq = s.find('=');
    // Inherited variables that env names are dropped here, so none appears twice. With PATH=/a
    // inherited, env PATH=/b leaves just PATH=/b, and an empty PATH leaves none.
    if (eq != std::string::npos && env.count(s.substr(0, eq))) continue;
    envs.push_back(s);
  }
  for (auto& [k, v] : env)
    if (!v.empty()) envs.push_back(k + "=" + v);
  // These arrays point into argv and envs, so neither may change until the spawn has returned; a
  // null pointer ends each array.
  std::vector<char*> cargv, cenv;
  for (auto& a : argv) cargv.push_back(const_cast<char*>(a.c_str()));
  cargv.push_back(nullptr);
  for (auto& e : envs) cenv.push_back(const_cast<char*>(e.c_str()));
  cenv.push_back(nullptr);
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&fa, out[1], 1);
  posix_spawn_file_actions_adddup2(&fa, err[1], 2);
  pid_t pid;
  int rc = posix_spawnp(&pid, cargv[0], &fa, nullptr, cargv.data(), cenv.data());
  posix_spawn_file_actions_destroy(&fa);
  // The parent gives up its write ends so that the reader sees end of file once the last process
  // holding the pipes has gone.
  close(out[1]);
  close(err[1]);
  if (rc != 0) {
    close(out[0]);
    close(err[0]);
    throw std::runtime_error(std::string("spawn failed: ") + std::strerror(rc));
  }
  pid_ = pid;
  out_fd_ = out[0];
  err_fd_ = err[0];
  fcntl(out_fd_, F_SETFL, O_NONBLOCK);
  fcntl(err_fd_, F_SETFL, O_NONBLOCK);
  last_read_ms_ = now_ms();
  // Started last, since the thread uses the descriptors and the time set just above.
  reader_ = std::thread([this] { read_all(); });
}

Process::~Process() {
  if (running()) {
    kill_now();
    wait(std::chrono::seconds(5));
  }
  // The reader is joined before the descriptors are closed here, because it reads them and may
  // close them and set them to -1 itself.
  stop_ = true;
  if (reader_.joinable()) reader_.join();
  if (out_fd_ >= 0) close(out_fd_);
  if (err_fd_ >= 0) close(err_fd_);
}

void Process::read_all() {
  char buf[4096];
  while (!stop_ && (out_fd_ >= 0 || err_fd_ >= 0)) {
    pollfd p[2] = {{out_fd_, POLLIN, 0}, {err_fd_, POLLIN, 0}};
    // The 50 ms limit lets the loop notice stop_ on silent pipes. A pipe already closed is -1,
    // which poll skips.
    int n = poll(p, 2, 50);
    if (n < 0 && errno != EINTR) break;
    if (n <= 0) continue;
    for (int i = 0; i < 2; ++i) {
      int& fd = i == 0 ? out_fd_ : err_fd_;
      if (fd < 0 || !(p[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      ssize_t got = read(fd, buf, sizeof buf);
      if (got > 0) {
        std::lock_guard lock(mutex_);
        (i == 0 ? out_ : err_).append(buf, static_cast<size_t>(got));
        last_read_ms_ = now_ms();
      } else if (got == 0 || (errno != EAGAIN && errno != EINTR)) {
        // End of file or a lasting error. The -1 marks this pipe as finished and keeps the
        // destructor from closing the same number again.
        close(fd);
        fd = -1;
      }
    }
  }
  reading_done_ = true;
}

void Process::finish_reading() {
  // A grandchild that keeps writing would hold the wait for ever: two
  // seconds at most.
  const auto since = now_ms();
  while (reader_.joinable() && !reading_done_) {
    const auto now = now_ms();
    // Quiet time counts from the later of the last read and the start of this call. If the last
    // output came a second before the call, the wait ends 200 ms after it; a grandchild writing
    // every 50 ms is cut off at 2000 ms.
    if (now - std::max<long long>(last_read_ms_, since) >= 200 || now - since >= 2000) break;
    sleep_ms(10);
  }
  stop_ = true;
  if (reader_.joinable()) reader_.join();
}

void Process::kill_now(int sig) {
  // running() first collects a child that has ended, so no signal goes to a pid the system may
  // have given to another process.
  if (running()) ::kill(pid_, sig);
}

ProcessResult Process::wait(std::chrono::milliseconds timeout) {
  ProcessResult r;
  auto end = std::chrono::steady_clock::now() + timeout;
  while (running()) {
    if (std::chrono::steady_clock::now() >= end) {
      r.timed_out = true;
      ::kill(pid_, SIGKILL);
      int st;
      waitpid(pid_, &st, 0);
      // Kept because a status can be collected just once; from here on running() answers false
      // without asking the system.
      status_ = st;
      break;
    }
    sleep_ms(10);
  }
  finish_reading();
  // The child may exit by itself just before the kill. The timed_out test keeps exit_code at -1 in
  // that case too.
  if (status_ && WIFEXITED(*status_) && !r.timed_out) r.exit_code = WEXITSTATUS(*status_);
  std::lock_guard lock(mutex_);
  r.out = out_;
  r.err = err_;
  return r;
}

bool Process::running() {
  if (status_ || pid_ <= 0) return false;
  int st;
  pid_t r = waitpid(pid_, &st, WNOHANG);
  if (r == pid_) {
    status_ = st;
    return false;
  }
  return true;
}


ProcessResult run(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env,
                  std::chrono::milliseconds timeout) {
  Process p(argv, env);
  return p.wait(timeout);
}

std::map<std::string, std::string> large_data_set(const fs::path& frontend_dir, bool ten_years) {
  // With -e there is no script name in process.argv, so argv[1] is the module path and argv[2] the
  // size. frontend_dir should be absolute, as import() takes a path without a leading "/" or "."
  // for a package name.
  auto r = run({"node", "--input-type=module", "-e",
                "const { jeuDeDonnees, DIX_ANS } = await import(process.argv[1]);"
                "process.stdout.write(JSON.stringify(jeuDeDonnees(process.argv[2] === 'dix-ans' ? DIX_ANS : {})));",
                (frontend_dir / "bench" / "fixtures.mjs").string(), ten_years ? "dix-ans" : "deux-mille"},
               {}, std::chrono::seconds(120));
  if (r.exit_code != 0) throw std::runtime_error("jeu de données : " + r.err);
  return nlohmann::json::parse(r.out).get<std::map<std::string, std::string>>();
}

std::string read_file(const fs::path& p) {
  // A file that cannot be opened gives an empty string, the same as an empty file.
  std::ifstream in(p, std::ios::binary);
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

void write_file(const fs::path& p, const std::string& content) {
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out << content;
}

// Where mounting is refused, dir remains an ordinary folder, and filling it without checking ok()
// would use up the real disk.
SmallTmpfs::SmallTmpfs(const fs::path& dir, unsigned megabytes) : dir_(dir) {
  std::error_code ec;
  fs::create_directories(dir, ec);
  std::string options = "size=" + std::to_string(megabytes) + "m,mode=0700";
  mounted_ = ::mount("tmpfs", dir.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) == 0;
}

SmallTmpfs::~SmallTmpfs() {
  // MNT_DETACH takes the mount away at once even when a file in it is still open.
  if (mounted_) ::umount2(dir_.c_str(), MNT_DETACH);
}

std::uint64_t SmallTmpfs::available() const {
  struct statvfs st{};
  if (::statvfs(dir_.c_str(), &st) != 0) return 0;
  return static_cast<std::uint64_t>(st.f_bavail) * st.f_frsize;
}

bool SmallTmpfs::fill(const fs::path& file, std::uint64_t leave) const {
  std::uint64_t now = available();
  if (now <= leave) return true;
  int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  // posix_fallocate reserves real blocks, where merely setting the length would leave a sparse
  // file. With 8 MiB available and leave at 1 MiB, the file takes 7 MiB. It has to lie under dir_
  // to use up that space.
  bool ok = ::posix_fallocate(fd, 0, static_cast<off_t>(now - leave)) == 0;
  ::close(fd);
  return ok;
}

// The name is passed as $0 instead of being pasted into the script, so the shell does not
// interpret its characters.
bool tool_present(const std::string& name) { return run({"sh", "-c", "command -v \"$0\"", name}).exit_code == 0; }

std::map<std::string, std::string> DisplayHome::env(const std::map<std::string, std::string>& extra) const {
  auto e = home.env();
  e["DISPLAY"] = x.display();
  e["WAYLAND_DISPLAY"] = "";
  for (const auto& [k, v] : extra) e[k] = v;
  return e;
}

std::map<std::string, std::string> DesktopHome::env(const std::map<std::string, std::string>& extra) {
  fs::create_directories(downloads);
  fs::path bin = home.home() / "bin";
  fs::create_directories(bin);
  std::string stub = "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" + opened.string() + "'\n";
  if (browse)
    stub += "python3 '" + std::string(CALVORIN_TEST_SUPPORT_DIR) + "/browser_standin.py' \"$1\" '" + pages.string() +
            "' >/dev/null 2>&1 &\n";
  write_file(bin / "xdg-open", stub);
  fs::permissions(bin / "xdg-open", fs::perms::owner_all);
  // These entries go to DisplayHome::env() as extras, which is how the download folder replaces
  // the empty value set by TempHome. A PATH in extra would in turn replace this one and hide the
  // stub.
  std::map<std::string, std::string> e = {
      {"PATH", bin.string() + ":" + std::string(std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin:/bin")},
      {"XDG_DOWNLOAD_DIR", downloads.string()}};
  for (const auto& [k, v] : extra) e[k] = v;
  return DisplayHome::env(e);
}

std::vector<std::string> DesktopHome::opened_paths() const {
  std::vector<std::string> out;
  if (!fs::exists(opened)) return out;
  std::istringstream in(read_file(opened));
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

HttpsStandin::HttpsStandin() {
  proc_ = std::make_unique<Process>(
      std::vector<std::string>{"/usr/bin/python3", std::string(CALVORIN_TEST_SUPPORT_DIR) + "/https_standin.py",
                               dir_.path().string()},
      std::map<std::string, std::string>{});
  fs::path ready = dir_.path() / "ready.json";
  // Also stops when the script exits early, instead of waiting the full 30 s; port_ then stays 0
  // and ok() is false.
  if (!wait_until([&] { return fs::exists(ready) || !proc_->running(); }, std::chrono::seconds(30))) return;
  if (!fs::exists(ready)) return;
  port_ = nlohmann::json::parse(read_file(ready)).at("port").get<unsigned>();
}

HttpsStandin::~HttpsStandin() {
  if (proc_) proc_->kill_now();
}

std::string HttpsStandin::base_url() const { return "https://127.0.0.1:" + std::to_string(port_); }

std::map<std::string, std::string> HttpsStandin::env() const {
  return {{"SSL_CERT_FILE", ca_file().string()}, {"CALVORIN_DEV_LOOPBACK", "1"}};
}

void HttpsStandin::set_routes(const nlohmann::json& routes) const {
  fs::path tmp = dir_.path() / "routes.json.tmp";
  write_file(tmp, routes.dump());
  // Renaming within one folder replaces the file in a single step, so a reader gets the old routes
  // or the new ones, never half of them.
  fs::rename(tmp, dir_.path() / "routes.json");
}

std::vector<nlohmann::json> HttpsStandin::requests() const {
  std::vector<nlohmann::json> out;
  fs::path log = dir_.path() / "requests.jsonl";
  if (!fs::exists(log)) return out;
  std::istringstream in(read_file(log));
  for (std::string line; std::getline(in, line);)
    if (!line.empty()) out.push_back(nlohmann::json::parse(line));
  return out;
}

int open_slow_connection(unsigned short port) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // The eight bytes hold no line end, so the listener is left waiting for the rest of the request.
  // MSG_NOSIGNAL turns a closed peer into an error return instead of a SIGPIPE that would end the
  // test.
  if (fd < 0 || ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::send(fd, "GET /cal", 8, MSG_NOSIGNAL) != 8) {
    if (fd >= 0) ::close(fd);
    return -1;
  }
  return fd;
}

unsigned short loopback_port(const std::string& url) {
  auto rest = url.substr(std::string("http://127.0.0.1:").size());
  return static_cast<unsigned short>(std::stoi(rest.substr(0, rest.find('/'))));
}

}  // namespace calvorin::testing
