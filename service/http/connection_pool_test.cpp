#include "http/connection_pool.hpp"

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

#include <gtest/gtest.h>

namespace plumdial::http {
namespace {

using namespace std::chrono_literals;

// Jobs that each stay busy until released, as a connection's job does until
// its client goes away.
class Gate {
public:
  void pass() {
    std::unique_lock lock(mutex_);
    ++inside_;
    changed_.notify_all();
    changed_.wait(lock, [&] { return open_; });
    --inside_;
  }
  void open() {
    std::lock_guard lock(mutex_);
    open_ = true;
    changed_.notify_all();
  }
  // Waits (up to 10 s) until `count` jobs are inside at once; answers how many are.
  int wait_inside(int count) {
    std::unique_lock lock(mutex_);
    changed_.wait_for(lock, 10s, [&] { return inside_ >= count; });
    return inside_;
  }

private:
  std::mutex mutex_;
  std::condition_variable changed_;
  int inside_ = 0;
  bool open_ = false;
};

TEST(ConnectionPool, RunsMoreLongJobsAtOnceThanItKeepsThreads) {
  ConnectionPool pool(2, 64, 30s);
  Gate gate;
  for (int i = 0; i < 40; ++i) pool.enqueue([&] { gate.pass(); });
  EXPECT_EQ(gate.wait_inside(40), 40);
  // One per job, give or take the kept threads that were still starting up.
  EXPECT_GE(pool.threads(), 40u);
  EXPECT_LE(pool.threads(), 42u);
  gate.open();
  pool.shutdown();
  EXPECT_EQ(pool.threads(), 0u);
}

TEST(ConnectionPool, QueuesJobsBeyondItsMostAndRunsThemLater) {
  ConnectionPool pool(1, 4, 30s);
  Gate gate;
  std::atomic<int> finished{0};
  for (int i = 0; i < 6; ++i) {
    pool.enqueue([&] {
      gate.pass();
      ++finished;
    });
  }
  EXPECT_EQ(gate.wait_inside(4), 4);
  EXPECT_EQ(pool.threads(), 4u);
  gate.open();
  pool.shutdown(); // runs what was still queued first
  EXPECT_EQ(finished.load(), 6);
}

TEST(ConnectionPool, ThreadsBeyondTheKeptOnesEndWhenIdle) {
  ConnectionPool pool(2, 16, 50ms);
  Gate gate;
  for (int i = 0; i < 10; ++i) pool.enqueue([&] { gate.pass(); });
  ASSERT_EQ(gate.wait_inside(10), 10);
  gate.open();
  for (int i = 0; i < 200 && pool.threads() > 2; ++i) std::this_thread::sleep_for(20ms);
  EXPECT_EQ(pool.threads(), 2u);
  // Still serves afterwards.
  std::atomic<bool> ran{false};
  pool.enqueue([&] { ran = true; });
  pool.shutdown();
  EXPECT_TRUE(ran.load());
}

} // namespace
} // namespace plumdial::http
