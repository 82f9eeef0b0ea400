/*
 * Passes values between threads through one heap-allocated state that both ends hold by
 * shared_ptr, so the state lives until the last end is gone. Sending appends to a queue under the
 * mutex and wakes the receiver, which takes values out in the order they were queued. A count of
 * live senders and a flag for the receiver, guarded by the same mutex, tell each side when the
 * other has gone.
 */
#pragma once
// A small channel between threads: any number of senders, one receiver.
// Once every sender is gone, a waiting receiver learns that no answer will
// come; once the receiver is gone, sending fails.
#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

namespace calvorin::pdf {

template <class T>
class Channel {
  struct State {
    std::mutex m;
    std::condition_variable cv;
    std::deque<T> q;
    int senders = 0;
    bool receiver = true;
  };

 public:
  class Sender {
   public:
    explicit Sender(std::shared_ptr<State> s) : s_(std::move(s)) { add(); }
    Sender(const Sender& o) : s_(o.s_) { add(); }
    // Takes over the source's place in the count, hence no add(); the emptied source skips the
    // decrement in its destructor and must not send again.
    Sender(Sender&& o) noexcept : s_(std::move(o.s_)) {}
    Sender& operator=(const Sender&) = delete;
    ~Sender() {
      if (!s_) return;
      std::lock_guard lk(s_->m);
      if (--s_->senders == 0) s_->cv.notify_all();
    }
    bool send(T v) const {
      std::lock_guard lk(s_->m);
      if (!s_->receiver) return false;
      s_->q.push_back(std::move(v));
      s_->cv.notify_all();
      return true;
    }

   private:
    void add() {
      std::lock_guard lk(s_->m);
      ++s_->senders;
    }
    std::shared_ptr<State> s_;
  };

  enum class Got { value, timed_out, closed };

  class Receiver {
   public:
    explicit Receiver(std::shared_ptr<State> s) : s_(std::move(s)) {}
    Receiver(Receiver&&) = default;
    ~Receiver() {
      if (!s_) return;
      std::lock_guard lk(s_->m);
      s_->receiver = false;
      s_->q.clear();
    }
    Got recv_for(std::chrono::milliseconds wait, T& out) {
      std::unique_lock lk(s_->m);
      bool ready = s_->cv.wait_for(lk, wait, [&] { return !s_->q.empty() || s_->senders == 0; });
      // The queue is looked at before the wait's outcome, so values queued before the last sender
      // left are still handed out; closed means nothing is left either.
      if (!s_->q.empty()) {
        out = std::move(s_->q.front());
        s_->q.pop_front();
        return Got::value;
      }
      return ready ? Got::closed : Got::timed_out;
    }
    std::optional<T> try_recv() {
      std::lock_guard lk(s_->m);
      if (s_->q.empty()) return std::nullopt;
      T v = std::move(s_->q.front());
      s_->q.pop_front();
      return v;
    }

   private:
    std::shared_ptr<State> s_;
  };

  // The receiver and a first sender.
  static std::pair<Receiver, Sender> open() {
    auto s = std::make_shared<State>();
    // The sender is counted before the caller can receive, else a first receive would report
    // closed at once.
    return {Receiver(s), Sender(s)};
  }
};

}  // namespace calvorin::pdf
