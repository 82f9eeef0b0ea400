#pragma once
// Helpers shared by the test suites: temporary home trees, a private Xvfb,
// and running the built program as a child process.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <atomic>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

namespace calvorin::testing {

namespace fs = std::filesystem;

// A temporary folder removed at destruction.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

// A temporary HOME with its own XDG folders, for running the program.
class TempHome {
 public:
  TempHome();
  const fs::path& home() const { return dir_.path(); }
  fs::path data_home() const { return home() / "data"; }
  fs::path config_home() const { return home() / "config"; }
  fs::path cache_home() const { return home() / "cache"; }
  fs::path runtime_dir() const { return home() / "runtime"; }
  // The program's data folder inside this home.
  fs::path app_dir() const { return data_home() / "fr.calvorin.app"; }
  // Environment variables pointing at this tree (HOME and XDG_*), with the
  // program's update checks off.
  std::map<std::string, std::string> env() const;
  // Sets them in this process, for in-process tests of code that reads them.
  void apply_to_process() const;

 private:
  TempDir dir_;
};

// A private X server; DISPLAY value in display().
class Xvfb {
 public:
  Xvfb();
  ~Xvfb();
  Xvfb(const Xvfb&) = delete;
  Xvfb& operator=(const Xvfb&) = delete;
  const std::string& display() const { return display_; }
  bool ok() const { return pid_ > 0; }

 private:
  int pid_ = -1;
  std::string display_;
};

// A temporary home under its own started Xvfb: what one run of a window
// needs. ok() is false when the display did not come up.
struct DisplayHome {
  TempHome home;
  Xvfb x;

  bool ok() const { return x.ok(); }
  // HOME and XDG_* of the home and its DISPLAY (no Wayland); `extra` entries
  // set last.
  std::map<std::string, std::string> env(const std::map<std::string, std::string>& extra = {}) const;
};

// The same for the real program, with a download folder and an xdg-open that
// only writes down what it was asked to open.
struct DesktopHome : DisplayHome {
  fs::path downloads = home.home() / "Téléchargements";
  fs::path opened = home.home() / "ouverts.txt";
  // When set before env(), the stub also fetches each address as a browser
  // would (browser_standin.py: redirects followed, the run's CA trusted) and
  // appends the last page to `pages`.
  bool browse = false;
  fs::path pages = home.home() / "pages.txt";

  // With the download folder and the stub first in PATH.
  std::map<std::string, std::string> env(const std::map<std::string, std::string>& extra = {});
  // What the stub was asked to open so far, one entry a line.
  std::vector<std::string> opened_paths() const;
};

struct ProcessResult {
  int exit_code = -1;      // -1 when killed by a signal or timed out
  bool timed_out = false;
  std::string out;
  std::string err;
};

// A child process with captured output. The environment is the parent's,
// with `env` entries set (an empty value unsets the variable). Its output is
// read all along, so a chatty child (or a grandchild sharing its pipes) never
// blocks on a full pipe.
class Process {
 public:
  Process(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env);
  ~Process();  // kills the child if still running
  Process(const Process&) = delete;
  Process& operator=(const Process&) = delete;
  int pid() const { return pid_; }
  bool running();
  // Waits for the end; kills it after `timeout`.
  ProcessResult wait(std::chrono::milliseconds timeout);
  void kill_now(int sig = 9);

 private:
  void read_all();
  // Stops the reader once the pipes are closed or quiet for a moment
  // (grandchildren may hold them open).
  void finish_reading();
  int pid_ = -1;
  int out_fd_ = -1;
  int err_fd_ = -1;
  std::optional<int> status_;
  std::mutex mutex_;
  std::string out_, err_;
  std::atomic<bool> stop_{false}, reading_done_{false};
  std::atomic<long long> last_read_ms_{0};
  std::thread reader_;
};

// Runs a command to its end.
ProcessResult run(const std::vector<std::string>& argv,
                  const std::map<std::string, std::string>& env = {},
                  std::chrono::milliseconds timeout = std::chrono::seconds(30));

// Polls `pred` until it is true or `timeout` passes.
template <class Pred>
bool wait_until(Pred pred, std::chrono::milliseconds timeout,
                std::chrono::milliseconds step = std::chrono::milliseconds(20));

std::string read_file(const fs::path& p);
// The interface benchmark's large data set (frontend/bench/fixtures.mjs, run
// by node): each storage key with its stored text. Throws when node fails.
// With ten_years, the ten-year set (20,000 invoices, 5,000 clients, 50,000
// revenue records, 10,000 expenses, 2,000 quotes).
std::map<std::string, std::string> large_data_set(const fs::path& frontend_dir, bool ten_years = false);
void write_file(const fs::path& p, const std::string& content);

// Whether `name` is a command found in PATH.
bool tool_present(const std::string& name);

// The built program.
inline const char* calvorin_exe() { return CALVORIN_EXE; }

void sleep_ms(int ms);

// A client of a login listener on 127.0.0.1:`port` that sends the start of a
// request line, then nothing; the socket (-1 when it could not connect), to
// be closed by the caller.
int open_slow_connection(unsigned short port);
// The port of an address "http://127.0.0.1:PORT/...".
unsigned short loopback_port(const std::string& url);

// A small tmpfs mounted over `dir` (created when missing), for full-disk
// cases; ok() is false where mounting is not allowed. Unmounted at the end.
class SmallTmpfs {
 public:
  SmallTmpfs(const fs::path& dir, unsigned megabytes);
  ~SmallTmpfs();
  SmallTmpfs(const SmallTmpfs&) = delete;
  SmallTmpfs& operator=(const SmallTmpfs&) = delete;
  bool ok() const { return mounted_; }
  // Bytes left to an unprivileged writer.
  std::uint64_t available() const;
  // Takes space with `file` until about `leave` bytes remain free.
  bool fill(const fs::path& file, std::uint64_t leave) const;

 private:
  fs::path dir_;
  bool mounted_ = false;
};

// An HTTPS stand-in on 127.0.0.1 for a service the tests cannot reach
// (tests/support/https_standin.py): a CA made for this run, a port chosen by
// the system, answers scripted by set_routes() and every request recorded.
// The program trusts it through SSL_CERT_FILE=ca_file() and accepts its
// loopback address with CALVORIN_DEV_LOOPBACK=1 (see env()).
class HttpsStandin {
 public:
  HttpsStandin();
  ~HttpsStandin();
  HttpsStandin(const HttpsStandin&) = delete;
  HttpsStandin& operator=(const HttpsStandin&) = delete;
  bool ok() const { return port_ != 0; }
  unsigned port() const { return port_; }
  // "https://127.0.0.1:PORT"
  std::string base_url() const;
  fs::path ca_file() const { return dir_.path() / "ca.pem"; }
  // SSL_CERT_FILE and CALVORIN_DEV_LOOPBACK for the program under test.
  std::map<std::string, std::string> env() const;
  // {"METHOD /path": answer or [answers...]}; see the script for the form.
  void set_routes(const nlohmann::json& routes) const;
  // Every request received so far, oldest first.
  std::vector<nlohmann::json> requests() const;

 private:
  TempDir dir_;
  std::unique_ptr<Process> proc_;
  unsigned port_ = 0;
};

// Proportional set size of a process and all its descendants, in MiB.
double tree_pss_mib(int root_pid);

// The current year on the local clock, as the program numbers its documents.
int local_year();

template <class Pred>
bool wait_until(Pred pred, std::chrono::milliseconds timeout, std::chrono::milliseconds step) {
  auto end = std::chrono::steady_clock::now() + timeout;
  while (true) {
    if (pred()) return true;
    if (std::chrono::steady_clock::now() >= end) return false;
    sleep_ms(static_cast<int>(step.count()));
  }
}

}  // namespace calvorin::testing
