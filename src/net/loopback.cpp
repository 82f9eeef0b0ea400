#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <algorithm>
#include <vector>

#include "net/net.h"

namespace calvorin::net {
namespace {

// Loops because send() may take only part of the data. MSG_NOSIGNAL turns a vanished peer into an
// error instead of a SIGPIPE, which would end the process by default. An error other than EINTR,
// the send time-out included, drops the rest without telling the caller.
void send_all(int fd, const std::string& data) {
  size_t done = 0;
  while (done < data.size()) {
    ssize_t n = ::send(fd, data.data() + done, data.size() - done, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    done += static_cast<size_t>(n);
  }
}

void answer(int fd, int status, const char* reason, const std::string& body,
            const char* type = "text/html; charset=utf-8") {
  // Content-Length counts bytes, not characters, which is what body.size() gives for UTF-8 text.
  std::string head = "HTTP/1.1 " + std::to_string(status) + " " + reason + "\r\nContent-Type: " + type +
                     "\r\nCache-Control: no-store\r\n"
                     "Connection: close\r\nContent-Length: " +
                     std::to_string(body.size()) + "\r\n\r\n";
  send_all(fd, head + body);
}

constexpr std::size_t kMaxRequest = 8192;
constexpr std::size_t kMaxConnections = 32;
constexpr std::chrono::milliseconds kPoll{150};

// The target of a GET request line ("GET /callback?x HTTP/1.1").
std::optional<std::string> request_target(const std::string& data) {
  auto eol = data.find("\r\n");
  if (eol == std::string::npos) return std::nullopt;
  std::string_view line(data.data(), eol);
  auto sp1 = line.find(' ');
  if (sp1 == std::string_view::npos) return std::nullopt;
  auto sp2 = line.find(' ', sp1 + 1);
  if (sp2 == std::string_view::npos) return std::nullopt;
  if (line.substr(0, sp1) != "GET") return std::nullopt;
  // For "GET /callback?x HTTP/1.1" the spaces are at 3 and 15, so this takes 11 characters from
  // index 4: "/callback?x".
  return std::string(line.substr(sp1 + 1, sp2 - sp1 - 1));
}

// The answer is written in blocking mode, bounded by a send time-out.
void make_blocking(int fd) {
  int flags = fcntl(fd, F_GETFL);
  // Clients are accepted non-blocking; left so, a full send buffer would give EAGAIN and
  // send_all() would cut the answer short.
  if (flags >= 0) fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  timeval tv{5, 0};
  setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
}

}  // namespace

LoopbackListener::~LoopbackListener() { close(); }

std::optional<std::string> LoopbackListener::open(unsigned short port) {
  close();
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return std::string(std::strerror(errno));
  int one = 1;
  setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(fd, 8) != 0) {
    // The text is built before ::close(), which may overwrite errno.
    std::string err = std::strerror(errno);
    ::close(fd);
    return err;
  }
  socklen_t len = sizeof a;
  // With port 0 the system picks the number at bind time; reading the address back gives port()
  // the real one.
  getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  fd_ = fd;
  port_ = ntohs(a.sin_port);
  return std::nullopt;
}

LoopbackListener::WaitResult LoopbackListener::wait(std::string_view path, const std::function<bool()>& cancelled,
                                                    std::chrono::milliseconds limit,
                                                    std::chrono::milliseconds request_limit) {
  using clock = std::chrono::steady_clock;
  // A fresh result already says failed, so the error returns below only fill in the detail.
  WaitResult r;
  if (fd_ < 0) {
    r.detail = "listener not open";
    return r;
  }
  // Every connection is read side by side, so one that sends its request
  // slowly (or never) holds up neither the real callback nor the cancel;
  // each gets one deadline for its whole request.
  struct Conn {
    int fd;
    // Set once at accept time; bytes that arrive later do not extend it.
    clock::time_point until;
    std::string data;
  };
  std::vector<Conn> conns;
  auto drop = [&](std::size_t i) {
    ::close(conns[i].fd);
    conns.erase(conns.begin() + static_cast<std::ptrdiff_t>(i));
  };
  // Closes the remaining clients on every return. It is declared after conns and so destroyed
  // before it, while the vector is still alive. A socket that must outlive the call has to leave
  // conns first.
  struct CloseAll {
    std::vector<Conn>& c;
    ~CloseAll() {
      for (auto& x : c) ::close(x.fd);
    }
  } close_all{conns};
  auto deadline = clock::now() + limit;
  for (;;) {
    if (cancelled && cancelled()) {
      r.end = WaitEnd::cancelled;
      return r;
    }
    auto now = clock::now();
    if (now >= deadline) {
      r.end = WaitEnd::timed_out;
      return r;
    }
    for (std::size_t i = conns.size(); i-- > 0;)
      if (now >= conns[i].until) drop(i);

    std::vector<pollfd> fds;
    // Slot 0 is the listener and slot i + 1 belongs to conns[i]; the read loop relies on this, so
    // no connection may be added before it has run.
    fds.push_back({fd_, POLLIN, 0});
    for (const auto& c : conns) fds.push_back({c.fd, POLLIN, 0});
    // Sleeps until the nearest of the overall deadline, the next cancel check and a client's own
    // deadline. A remainder of 0.4 ms truncates to 0 and is raised to 1, so the loop does not
    // spin.
    auto wake = std::min(deadline, now + kPoll);
    for (const auto& c : conns) wake = std::min(wake, c.until);
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(wake - now).count();
    int n = ::poll(fds.data(), fds.size(), static_cast<int>(std::max<long long>(ms, 1)));
    if (n < 0 && errno != EINTR) {
      r.detail = std::strerror(errno);
      return r;
    }
    if (n <= 0) continue;

    // Walk the readable connections from the end, so erasing keeps indices.
    for (std::size_t i = conns.size(); i-- > 0;) {
      // Hang-ups and errors are read too: recv() then reports the end or the failure, and the
      // connection is dropped.
      if (!(fds[i + 1].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      Conn& c = conns[i];
      char buf[2048];
      // With 7,000 bytes held, at most 1,192 more are read. The size is never 0, because a
      // connection that reaches the cap is dropped or handed over in the same turn.
      ssize_t got = ::recv(c.fd, buf, std::min(sizeof buf, kMaxRequest - c.data.size()), 0);
      if (got < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) continue;
      if (got <= 0) {
        drop(i);
        continue;
      }
      c.data.append(buf, static_cast<size_t>(got));
      if (c.data.find("\r\n") == std::string::npos) {
        if (c.data.size() >= kMaxRequest) drop(i);
        continue;
      }
      auto target = request_target(c.data);
      // A first line that is not a well-formed GET gets no answer, just a closed connection.
      if (target) {
        std::string_view t = *target;
        auto q = t.find('?');
        std::string_view p = t.substr(0, q);
        if (p == path) {
          r.end = WaitEnd::received;
          r.callback.path = std::string(p);
          r.callback.query = q == std::string_view::npos ? std::string() : std::string(t.substr(q + 1));
          make_blocking(c.fd);
          // Ownership moves to pending_, and erasing the entry keeps close_all from closing the
          // socket; respond() or close() does it later.
          pending_ = c.fd;
          conns.erase(conns.begin() + static_cast<std::ptrdiff_t>(i));
          return r;
        }
        make_blocking(c.fd);
        answer(c.fd, 404, "Not Found", "", "text/plain; charset=utf-8");
      }
      drop(i);
    }

    if (fds[0].revents & POLLIN) {
      // Up to the free places; past the cap one per turn, the oldest
      // connection (already given a turn to be read) making room.
      std::size_t room = conns.size() < kMaxConnections ? kMaxConnections - conns.size() : 1;
      while (room > 0) {
        int client = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (client < 0) {
          // A client that gave up before being accepted uses no place.
          if (errno == EINTR || errno == ECONNABORTED) continue;
          if (errno == EAGAIN || errno == EWOULDBLOCK) break;
          r.detail = std::strerror(errno);
          return r;
        }
        if (conns.size() >= kMaxConnections) drop(0);
        conns.push_back({client, clock::now() + request_limit, {}});
        --room;
      }
    }
  }
}

void LoopbackListener::respond(const std::string& html) {
  if (pending_ < 0) return;
  answer(pending_, 200, "OK", html);
  ::shutdown(pending_, SHUT_WR);
  ::close(pending_);
  pending_ = -1;
}

// Each descriptor goes back to -1 once closed, so a repeated call cannot close a number the system
// has since given to something else.
void LoopbackListener::close() {
  if (pending_ >= 0) {
    ::close(pending_);
    pending_ = -1;
  }
  if (fd_ >= 0) {
    ::close(fd_);
    fd_ = -1;
  }
  port_ = 0;
}

std::string html_escape(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char ch : text) {
    // One pass over the input, so the "&" of an inserted entity is not escaped again: "<b>"
    // becomes "&lt;b&gt;".
    switch (ch) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&#39;"; break;
      default: out.push_back(ch);
    }
  }
  return out;
}

}  // namespace calvorin::net
