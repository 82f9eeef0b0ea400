/*
 * Checks the low-space logic in two layers: the state alone, fed with byte counts, then the watch
 * that polls a real folder and reports through a callback. The second test takes a small tmpfs
 * from roomy to nearly full and back, and is skipped where mounting one is refused. Reports
 * gathers the callbacks for the test to read.
 */
#include <gtest/gtest.h>

#include <mutex>
#include <vector>

#include "lib/free_space.h"
#include "test_support.h"

namespace l = calvorin::lib;
namespace t = calvorin::testing;
using namespace std::chrono_literals;

namespace {

constexpr std::uint64_t kMiB = 1024 * 1024;
using Change = l::FreeSpaceState::Change;

TEST(FreeSpaceState, LowBelowTheLimitAndBackOnlyAboveTheRecoveryMark) {
  struct Step {
    std::uint64_t free_bytes;
    Change change;
    bool low;
  };
  // The steps share one state, so their order counts: 70 MiB is still low after a fall below 64
  // MiB, and not low once 80 MiB has been reached.
  const Step steps[] = {
      {500 * kMiB, Change::none, false},
      {64 * kMiB, Change::none, false},  // at the limit is not below it
      {64 * kMiB - 1, Change::became_low, true},
      {10 * kMiB, Change::none, true},
      {0, Change::none, true},
      {70 * kMiB, Change::none, true},  // above the limit, below the recovery mark
      {80 * kMiB - 1, Change::none, true},
      {80 * kMiB, Change::recovered, false},
      {70 * kMiB, Change::none, false},  // hovering between the two marks stays quiet
      {63 * kMiB, Change::became_low, true},
      {4 * 1024 * kMiB, Change::recovered, false},
  };
  l::FreeSpaceState state;
  for (const auto& s : steps) {
    EXPECT_EQ(state.update(s.free_bytes), s.change) << s.free_bytes;
    EXPECT_EQ(state.low(), s.low) << s.free_bytes;
  }
}

// The lock is needed because the watch calls add while the test is reading. seen returns a copy,
// so a loop over it is not disturbed by later reports.
class Reports {
 public:
  void add(bool low, std::uint64_t free_bytes) {
    std::lock_guard lock(mu_);
    seen_.emplace_back(low, free_bytes);
  }
  std::vector<std::pair<bool, std::uint64_t>> seen() {
    std::lock_guard lock(mu_);
    return seen_;
  }

 private:
  std::mutex mu_;
  std::vector<std::pair<bool, std::uint64_t>> seen_;
};

TEST(FreeSpaceWatch, ReportsLowWhileItLastsThenTheRecoveryOnce) {
  t::TempDir dir;
  t::SmallTmpfs disk(dir.path() / "disque", 100);
  if (!disk.ok()) GTEST_SKIP() << "montage d'un tmpfs refusé";
  Reports reports;
  {
    l::FreeSpaceWatch watch(dir.path() / "disque", 30ms, [&](bool low, std::uint64_t n) { reports.add(low, n); });
    t::sleep_ms(200);
    EXPECT_TRUE(reports.seen().empty());  // plenty of room: nothing to say

    ASSERT_TRUE(disk.fill(dir.path() / "disque" / "plein", 20 * kMiB));
    // Three reports, not one: low space is told again while it lasts.
    ASSERT_TRUE(t::wait_until([&] { return reports.seen().size() >= 3; }, 5s));
    for (auto& [low, n] : reports.seen()) {
      EXPECT_TRUE(low);
      EXPECT_LT(n, l::kLowFreeSpaceBytes);
    }

    std::filesystem::remove(dir.path() / "disque" / "plein");
    ASSERT_TRUE(t::wait_until([&] { return !reports.seen().back().first; }, 5s));
    // Counted once the recovery has come in; several 30 ms checks then pass without adding to it.
    auto count = reports.seen().size();
    t::sleep_ms(200);
    EXPECT_EQ(reports.seen().size(), count);  // said once
    EXPECT_GE(reports.seen().back().second, l::kRecoveredFreeSpaceBytes);
  }
  // A folder that cannot be read says nothing, and the watch still stops.
  Reports none;
  { l::FreeSpaceWatch watch(dir.path() / "absent", 10ms, [&](bool low, std::uint64_t n) { none.add(low, n); }); }
  EXPECT_TRUE(none.seen().empty());
}

}  // namespace
