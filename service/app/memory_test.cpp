#include "app/memory.hpp"

#include <atomic>
#include <thread>

#include <gtest/gtest.h>

namespace plumdial::app {
namespace {

using namespace std::chrono_literals;

// Waits for the trimmer to reach `count`, for at most `within`.
bool reaches(const IdleTrimmer &trimmer, std::uint64_t count, std::chrono::milliseconds within) {
  const auto deadline = std::chrono::steady_clock::now() + within;
  while (trimmer.trims() < count) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(5ms);
  }
  return true;
}

TEST(IdleTrimmer, AServiceThatWasNeverBusyIsLeftAlone) {
  std::atomic<std::uint64_t> activity{7};
  int released = 0;
  IdleTrimmer trimmer([&] { return activity.load(); }, 10ms, [&] { ++released; });
  std::this_thread::sleep_for(100ms);
  EXPECT_EQ(trimmer.trims(), 0u);
  EXPECT_EQ(released, 0);
}

// Once per burst, when it has ended: a quiet service isn't trimmed over and
// over, and the next burst is trimmed after it too.
TEST(IdleTrimmer, EachBurstIsTrimmedOnceAfterItEnds) {
  std::atomic<std::uint64_t> activity{0};
  std::atomic<int> released{0};
  IdleTrimmer trimmer([&] { return activity.load(); }, 10ms, [&] { ++released; });
  for (int burst = 1; burst <= 2; ++burst) {
    activity += 20; // a burst's requests, as one look at the count sees them
    ASSERT_TRUE(reaches(trimmer, static_cast<std::uint64_t>(burst), 5s)) << "burst " << burst;
    std::this_thread::sleep_for(100ms); // quiet: no more trims
    EXPECT_EQ(trimmer.trims(), static_cast<std::uint64_t>(burst));
    EXPECT_EQ(released.load(), burst);
  }
}

} // namespace
} // namespace plumdial::app
