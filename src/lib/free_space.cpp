/*
 * Measures a folder's free space on a thread of its own and turns the readings into a low or
 * normal state with two thresholds. Destruction sets the stop flag, wakes the thread and joins it,
 * so no report comes afterwards.
 */
#include "lib/free_space.h"

#include <system_error>

namespace calvorin::lib {

FreeSpaceState::Change FreeSpaceState::update(std::uint64_t free_bytes) {
  if (!low_ && free_bytes < kLowFreeSpaceBytes) {
    low_ = true;
    return Change::became_low;
  }
  if (low_ && free_bytes >= kRecoveredFreeSpaceBytes) {
    low_ = false;
    return Change::recovered;
  }
  // Between the marks the state holds: 70 MiB stays low after 60 but stays normal after 90.
  return Change::none;
}

std::optional<std::uint64_t> available_bytes(const std::filesystem::path& dir) {
  std::error_code ec;
  auto info = std::filesystem::space(dir, ec);
  if (ec || info.available == static_cast<std::uintmax_t>(-1)) return std::nullopt;
  return info.available;
}

FreeSpaceWatch::FreeSpaceWatch(std::filesystem::path dir, std::chrono::milliseconds every, Report report)
    : dir_(std::move(dir)), every_(every), report_(std::move(report)), thread_([this] { run(); }) {}

FreeSpaceWatch::~FreeSpaceWatch() {
  {
    std::lock_guard lock(mu_);
    stop_ = true;
  }
  wake_.notify_all();
  thread_.join();
}

void FreeSpaceWatch::run() {
  std::unique_lock lock(mu_);
  while (!stop_) {
    // Reading and reporting happen unlocked, so a slow report never holds the mutex.
    lock.unlock();
    if (auto free_bytes = available_bytes(dir_)) {
      auto change = state_.update(*free_bytes);
      if (change != FreeSpaceState::Change::none || state_.low()) report_(state_.low(), *free_bytes);
    }
    lock.lock();
    wake_.wait_for(lock, every_, [this] { return stop_; });
  }
}

}  // namespace calvorin::lib
