#pragma once
// The free space of the data folder's file system. When it falls low, the
// web engine's storage writes fail without a word reaching the page: the
// interface is told, so that it can warn the user.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>

namespace calvorin::lib {

inline constexpr std::uint64_t kLowFreeSpaceBytes = 64ull * 1024 * 1024;
// Recovered only with some margin above the limit, so that a disk hovering
// around it does not make the warning come and go at every check.
inline constexpr std::uint64_t kRecoveredFreeSpaceBytes = 80ull * 1024 * 1024;
inline constexpr std::chrono::milliseconds kFreeSpaceCheckEvery{2000};
inline constexpr const char* kFreeSpaceEvent = "calvorin://free-space";

// Low below the limit; back to normal at the recovery mark.
class FreeSpaceState {
 public:
  enum class Change { none, became_low, recovered };
  Change update(std::uint64_t free_bytes);
  bool low() const { return low_; }

 private:
  bool low_ = false;
};

// Checks the folder's file system on its own thread, at once and then every
// `every`. `report(low, free_bytes)` is called on each change, and again at
// each check while space stays low, so that a page loaded meanwhile learns it
// too. A check that cannot read the file system changes nothing.
class FreeSpaceWatch {
 public:
  using Report = std::function<void(bool low, std::uint64_t free_bytes)>;
  FreeSpaceWatch(std::filesystem::path dir, std::chrono::milliseconds every, Report report);
  ~FreeSpaceWatch();
  FreeSpaceWatch(const FreeSpaceWatch&) = delete;
  FreeSpaceWatch& operator=(const FreeSpaceWatch&) = delete;

 private:
  void run();

  std::filesystem::path dir_;
  std::chrono::milliseconds every_;
  Report report_;
  FreeSpaceState state_;
  std::mutex mu_;
  std::condition_variable wake_;
  bool stop_ = false;
  std::thread thread_;
};

// Bytes available to an unprivileged user on the file system holding `dir`.
std::optional<std::uint64_t> available_bytes(const std::filesystem::path& dir);

}  // namespace calvorin::lib
