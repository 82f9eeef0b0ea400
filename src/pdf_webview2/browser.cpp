/*
 * Prints a page to PDF by running an installed Chromium-family browser without a window, with up
 * to three sets of switches. Each attempt clears the old output, starts the browser in its own
 * process group, polls it until it ends or its time is up, and hands the file to
 * check_produced_pdf(). The attempts share the output path, the profile directory and the stderr
 * capture file, so each one cleans up before the next begins. The first accepted PDF ends the
 * work.
 */
#include "pdf_webview2/browser.h"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <system_error>
#include <thread>

#include "pdf_webview2/check.h"

extern char** environ;

namespace calvorin::pdf {

namespace fs = std::filesystem;

namespace {

constexpr const char* kSansEdge = "CALVORIN_TEST_PDF_SANS_EDGE";

// Vendor installations, in the order Edge, Chrome, Chrome Beta, Chromium, Brave.
const char* const kLocations[] = {
    "/opt/microsoft/msedge/msedge",      "/opt/google/chrome/chrome", "/opt/google/chrome-beta/chrome",
    "/opt/chromium.org/chromium/chromium", "/opt/brave.com/brave/brave",
};
// Program names searched on PATH, same order.
const char* const kProgramNames[] = {
    "microsoft-edge", "microsoft-edge-stable", "google-chrome",  "google-chrome-stable",
    "google-chrome-beta", "chromium", "chromium-browser", "brave-browser",
};

// stat() follows symbolic links, so a link to a program counts. The regular-file test is needed
// because directories usually carry the execute bit as well.
bool is_program(const fs::path& p) {
  struct stat st {};
  return ::stat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(p.c_str(), X_OK) == 0;
}

struct Attempt {
  const char* mode;
  const char* headless;
  bool extra;
};
// Tried from top to bottom. The row number also indexes limits.limit and the loop bound is a
// literal 3, so adding a row means changing those too.
constexpr Attempt kAttempts[] = {{"new", "--headless=new", true}, {"legacy", "--headless", true},
                                 {"minimal", "--headless", false}};

// Given to every attempt, the minimal one included.
constexpr const char* kNoNetwork[] = {
    "--host-resolver-rules=MAP * ~NOTFOUND", "--proxy-server=http://127.0.0.1:9", "--proxy-bypass-list=<-loopback>",
    "--force-webrtc-ip-handling-policy=disable_non_proxied_udp"};

// `exited` covers any end the process came to by itself, a crash included; the exit code tells
// them apart.
enum class Outcome { exited, launch_error, timed_out };

std::string read_text(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  if (!in) return {};
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

std::string trim(std::string_view s) {
  auto sp = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v'; };
  while (!s.empty() && sp(s.front())) s.remove_prefix(1);
  while (!s.empty() && sp(s.back())) s.remove_suffix(1);
  return std::string(s);
}

// A negative pid addresses the whole process group, whose id equals the child's pid because of how
// it is spawned.
void kill_group(pid_t pid) {
  ::kill(-pid, SIGKILL);
  ::kill(pid, SIGKILL);
}

}  // namespace

// The fixed locations win over PATH. On PATH the directory order outranks the name order: chromium
// in the first directory is chosen before microsoft-edge in the second.
std::optional<fs::path> find_browser() {
  for (const char* loc : kLocations)
    if (is_program(loc)) return fs::path(loc);
  const char* path = std::getenv("PATH");
  if (!path) return std::nullopt;
  std::vector<std::string> dirs;
  std::stringstream ss(path);
  // An empty PATH entry means the current directory.
  for (std::string d; std::getline(ss, d, ':');) dirs.push_back(d.empty() ? "." : d);
  for (const auto& d : dirs)
    for (const char* name : kProgramNames) {
      fs::path p = fs::path(d) / name;
      if (is_program(p)) return fs::absolute(p);
    }
  return std::nullopt;
}

std::string error_summary(const std::string& captured) {
  std::vector<std::string> kept;
  std::stringstream ss(captured);
  for (std::string line; kept.size() < 2 && std::getline(ss, line);) {
    std::string t = trim(line);
    if (t.empty()) continue;
    // Drops a bracketed log prefix: "[12:34:ERROR:x.cc(5)] Failed" becomes "Failed". A line that
    // is nothing but the bracket is kept whole.
    if (t.front() == '[') {
      auto close = t.find(']');
      if (close != std::string::npos && close + 1 < t.size()) {
        t = trim(std::string_view(t).substr(close + 1));
        if (t.empty()) continue;
      }
    }
    kept.push_back(first_chars(t, 120));
  }
  std::string out;
  for (std::size_t i = 0; i < kept.size(); ++i) out += (i ? " | " : "") + kept[i];
  // Two lines of 120 and the separator can reach 243 characters, hence the second cut.
  return first_chars(out, 200);
}

// An empty result means success; a report means no usable PDF was made. `cause` keeps the first
// failure, while `attempts` gathers a line for each one.
std::optional<BrowserAttemptReport> print_with_headless_browser(bool work_file_written, const std::string& file_url,
                                                                const fs::path& out, const std::string& expected_title,
                                                                const fs::path& profile, const BrowserLimits& limits) {
  BrowserAttemptReport r;
  if (!work_file_written) {
    r.cause = "fichier de travail impossible à écrire";
    r.attempts.push_back(r.cause);
    return r;
  }
  std::optional<fs::path> found;
  // With the flag set the search is skipped altogether, so the other browsers are hidden as well
  // as Edge.
  if (env_flag_is_one(kSansEdge)) r.attempts.push_back(std::string("Edge masqué pour le test (") + kSansEdge + "=1)");
  else found = find_browser();
  if (!found) {
    if (r.cause.empty()) r.cause = "aucun navigateur Chromium, Chrome, Edge ou Brave trouvé";
    r.attempts.push_back("aucun navigateur Chromium, Chrome, Edge ou Brave trouvé");
    return r;
  }
  r.browser = found->string();
  // Lies beside the profile directory, not in it, so removing the profile does not remove this
  // file.
  const fs::path capture = profile.string() + ".stderr.txt";
  const bool root = ::geteuid() == 0;

  for (int a = 0; a < 3; ++a) {
    const Attempt& at = kAttempts[a];
    std::error_code ec;
    // A PDF left by an earlier attempt must not be taken for this one's result.
    fs::remove(out, ec);

    // O_NOFOLLOW refuses a symbolic link planted under this name. A failed open does not stop the
    // attempt: stderr then goes to /dev/null.
    int err_fd = ::open(capture.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
    std::vector<std::string> args = {r.browser, at.headless, "--disable-gpu"};
    // The browser refuses to start as root with its sandbox.
    if (root) args.push_back("--no-sandbox");
    // The document is all it may reach: every name resolves to nothing and
    // every connection, loopback included, goes to a proxy that is not there.
    for (const char* s : kNoNetwork) args.push_back(s);
    if (at.extra) {
      args.push_back("--user-data-dir=" + profile.string());
      for (const char* s : {"--no-pdf-header-footer", "--run-all-compositor-stages-before-draw",
                            "--virtual-time-budget=6000", "--disable-background-networking",
                            "--no-default-browser-check", "--no-first-run"})
        args.push_back(s);
    }
    args.push_back("--print-to-pdf=" + out.string());
    args.push_back(file_url);
    std::vector<char*> argv;
    // argv points into the strings of args, so args must stay unchanged until posix_spawn()
    // returns.
    for (auto& s : args) argv.push_back(s.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
    if (err_fd >= 0) posix_spawn_file_actions_adddup2(&fa, err_fd, 2);
    else posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
    // The actions run in the order they were added, so this must follow the dup2: it closes every
    // descriptor from 3 up, err_fd normally among them.
    posix_spawn_file_actions_addclosefrom_np(&fa, 3);
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    // Its own process group, so that every process it starts goes with it.
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
    posix_spawnattr_setpgroup(&attr, 0);
    pid_t pid = -1;
    // posix_spawn() returns the error number itself, so rc is used below and not errno.
    int rc = posix_spawn(&pid, argv[0], &fa, &attr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    posix_spawnattr_destroy(&attr);
    if (err_fd >= 0) ::close(err_fd);

    Outcome outcome = Outcome::exited;
    std::string launch_error;
    int exit_code = -1;
    if (rc != 0) {
      fs::remove(capture, ec);
      outcome = Outcome::launch_error;
      launch_error = std::generic_category().message(rc) + " (os error " + std::to_string(rc) + ")";
    } else {
      const auto start = std::chrono::steady_clock::now();
      while (true) {
        int status = 0;
        // WNOHANG returns 0 while the browser runs, which lets the loop check the time limit
        // between sleeps of 50 ms.
        pid_t w = ::waitpid(pid, &status, WNOHANG);
        if (w == pid) {
          // Death by a signal is recorded as -1, so it cannot pass for the exit code 0 that
          // success needs.
          exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
          kill_group(pid);  // helpers it left behind
          break;
        }
        if (w < 0 && errno != EINTR) {
          // Saved first, as the calls below may change errno.
          int e = errno;
          kill_group(pid);
          fs::remove(capture, ec);
          outcome = Outcome::launch_error;
          launch_error = std::generic_category().message(e) + " (os error " + std::to_string(e) + ")";
          break;
        }
        if (std::chrono::steady_clock::now() - start >= limits.limit[a]) {
          kill_group(pid);
          // Waits for the killed browser to be gone, so that it leaves no zombie and no longer
          // uses the profile removed below.
          while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
          }
          outcome = Outcome::timed_out;
          break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
      }
    }
    std::string summary;
    if (outcome != Outcome::launch_error) {
      summary = error_summary(read_text(capture));
      fs::remove(capture, ec);
    }
    // The next attempt starts with a fresh profile, free of locks or half-written state.
    fs::remove_all(profile, ec);

    const std::string mode = at.mode;
    // A time-out counts as a failure even if a PDF was written; the file is not checked.
    if (outcome == Outcome::timed_out) {
      r.timed_out = true;
      if (r.cause.empty()) r.cause = "le navigateur n'a pas répondu à temps";
      r.attempts.push_back("[" + mode + "] délai dépassé (" +
                           std::to_string(std::chrono::duration_cast<std::chrono::seconds>(limits.limit[a]).count()) +
                           " s)");
      continue;
    }
    if (outcome == Outcome::launch_error) {
      if (r.cause.empty()) r.cause = "le navigateur n'a pas pu être lancé";
      r.attempts.push_back("[" + mode + "] navigateur impossible à lancer : " + launch_error);
      continue;
    }
    auto refusal = check_produced_pdf(out, expected_title);
    // Both conditions count: an acceptable PDF with exit code 1 is still a failure, reported with
    // the general reason below.
    if (exit_code == 0 && !refusal) return std::nullopt;
    std::string reason = refusal ? *refusal : "le navigateur a échoué";
    // Relies on the wording returned by check_produced_pdf(); changing that phrase there would
    // leave wrong_page unset.
    if (reason.find("autre page") != std::string::npos) r.wrong_page = true;
    if (r.cause.empty()) r.cause = truncate_with_ellipsis(reason, 90);
    r.attempts.push_back("[" + mode + "] " + reason + " \xE2\x80\x94 " + summary);
  }
  return r;
}

}  // namespace calvorin::pdf
