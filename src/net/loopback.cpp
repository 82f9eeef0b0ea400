#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <thread>

#include "net/net.h"

namespace calvorin::net {
namespace {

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
  std::string head = "HTTP/1.1 " + std::to_string(status) + " " + reason + "\r\nContent-Type: " + type +
                     "\r\nCache-Control: no-store\r\n"
                     "Connection: close\r\nContent-Length: " +
                     std::to_string(body.size()) + "\r\n\r\n";
  send_all(fd, head + body);
}

// Reads the request head (at most 8,192 bytes) and returns its target.
std::optional<std::string> read_target(int fd) {
  timeval tv{5, 0};
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
  std::string data;
  char buf[2048];
  while (data.size() < 8192 && data.find("\r\n") == std::string::npos) {
    ssize_t n = ::recv(fd, buf, std::min(sizeof buf, 8192 - data.size()), 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    data.append(buf, static_cast<size_t>(n));
  }
  auto eol = data.find("\r\n");
  if (eol == std::string::npos) return std::nullopt;
  std::string_view line(data.data(), eol);
  auto sp1 = line.find(' ');
  if (sp1 == std::string_view::npos) return std::nullopt;
  auto sp2 = line.find(' ', sp1 + 1);
  if (sp2 == std::string_view::npos) return std::nullopt;
  if (line.substr(0, sp1) != "GET") return std::nullopt;
  return std::string(line.substr(sp1 + 1, sp2 - sp1 - 1));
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
    std::string err = std::strerror(errno);
    ::close(fd);
    return err;
  }
  socklen_t len = sizeof a;
  getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  fd_ = fd;
  port_ = ntohs(a.sin_port);
  return std::nullopt;
}

LoopbackListener::WaitResult LoopbackListener::wait(std::string_view path, const std::function<bool()>& cancelled,
                                                    std::chrono::milliseconds limit) {
  WaitResult r;
  if (fd_ < 0) {
    r.detail = "listener not open";
    return r;
  }
  auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    if (cancelled && cancelled()) {
      r.end = WaitEnd::cancelled;
      return r;
    }
    int client = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (client >= 0) {
      // The accepted socket may inherit non-blocking mode on some systems.
      int flags = fcntl(client, F_GETFL);
      if (flags >= 0) fcntl(client, F_SETFL, flags & ~O_NONBLOCK);
      auto target = read_target(client);
      if (target) {
        std::string_view t = *target;
        auto q = t.find('?');
        std::string_view p = t.substr(0, q);
        if (p == path) {
          r.end = WaitEnd::received;
          r.callback.path = std::string(p);
          r.callback.query = q == std::string_view::npos ? std::string() : std::string(t.substr(q + 1));
          pending_ = client;
          return r;
        }
        answer(client, 404, "Not Found", "", "text/plain; charset=utf-8");
      }
      ::close(client);
      continue;
    }
    if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR && errno != ECONNABORTED) {
      r.detail = std::strerror(errno);
      return r;
    }
    if (std::chrono::steady_clock::now() >= deadline) {
      r.end = WaitEnd::timed_out;
      return r;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
  }
}

void LoopbackListener::respond(const std::string& html) {
  if (pending_ < 0) return;
  answer(pending_, 200, "OK", html);
  ::shutdown(pending_, SHUT_WR);
  ::close(pending_);
  pending_ = -1;
}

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
