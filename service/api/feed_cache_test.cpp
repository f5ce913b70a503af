/*
 * Exercises FeedCache directly, with short literal strings as answers, so neither a store nor a
 * server takes part. The first tests run on one thread and drive keep, find and shrink_to, where
 * even a lookup changes state: a hit makes the answer the most recently used, a generation
 * mismatch erases it. The later ones call answer from several threads and steer how the builds
 * overlap. Each test makes its own caches, so nothing carries over between them.
 */
#include "api/feed_cache.hpp"

#include <atomic>
#include <chrono>
#include <future>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace plumdial::api {
namespace {

std::shared_ptr<const std::string> text(std::string value) {
  return std::make_shared<const std::string>(std::move(value));
}

TEST(FeedCache, AnAnswerIsServedOnlyUnderTheGenerationItWasBuiltAt) {
  FeedCache cache(4, 1000);
  cache.keep("ann|2026-09-28", 7, text("feed at 7"));
  ASSERT_TRUE(cache.find("ann|2026-09-28", 7));
  EXPECT_EQ(*cache.find("ann|2026-09-28", 7), "feed at 7");
  // The mismatch itself erases the entry, so the order matters: with these two lookups swapped,
  // the one at 7 would still hit.
  EXPECT_FALSE(cache.find("ann|2026-09-28", 8)) << "a change since makes it unreachable";
  EXPECT_FALSE(cache.find("ann|2026-09-28", 7)) << "and it is gone for good";
  EXPECT_FALSE(cache.find("bob|2026-09-28", 7));
}

TEST(FeedCache, AnOlderBuildNeverReplacesANewerOne) {
  FeedCache cache(4, 1000);
  cache.keep("ann", 9, text("at 9"));
  cache.keep("ann", 8, text("at 8, finished late"));
  EXPECT_EQ(*cache.find("ann", 9), "at 9");
  cache.keep("ann", 10, text("at 10"));
  EXPECT_EQ(*cache.find("ann", 10), "at 10");
}

// A quiet service keeps the answers used last, and those still count
// towards the bound on bytes.
TEST(FeedCache, ShrinkingKeepsTheMostRecentlyUsed) {
  FeedCache cache(8, 35);
  for (const char *key : {"a", "b", "c"}) cache.keep(key, 1, text(std::string(10, key[0])));
  // The read puts a ahead of c and b, so shrinking to two drops b, though a was kept first.
  cache.find("a", 1);
  cache.shrink_to(2);
  std::vector<std::string> kept;
  for (const char *key : {"a", "b", "c"})
    if (cache.find(key, 1)) kept.push_back(key);
  EXPECT_EQ(kept, (std::vector<std::string>{"a", "c"}));
  // 20 bytes held: room for one more of 10, not two.
  cache.keep("d", 1, text(std::string(10, 'd')));
  // Read left to right, these leave a as the least recently used. Keeping e then makes 40 bytes
  // against a bound of 35, and dropping a alone is enough.
  EXPECT_TRUE(cache.find("a", 1) && cache.find("c", 1) && cache.find("d", 1));
  cache.keep("e", 1, text(std::string(10, 'e')));
  EXPECT_EQ(cache.find("a", 1), nullptr);
}

TEST(FeedCache, TheLeastRecentlyUsedGoFirstWithinBothLimits) {
  struct Case {
    const char *name;
    std::size_t max_entries, max_bytes;
    std::vector<std::string> kept_after; // of a, b, c (10 bytes each), with a read again before c
  };
  const std::vector<Case> cases{
      {"room for all", 3, 100, {"a", "b", "c"}},
      {"two entries", 2, 100, {"a", "c"}},
      {"twenty bytes", 3, 20, {"a", "c"}},
      {"one entry", 1, 100, {"c"}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    FeedCache cache(c.max_entries, c.max_bytes);
    cache.keep("a", 1, text(std::string(10, 'a')));
    cache.keep("b", 1, text(std::string(10, 'b')));
    // Moves a ahead of b, so c pushes out b in the two middle cases. With room for one entry, b
    // has already displaced a and this lookup misses.
    cache.find("a", 1);
    cache.keep("c", 1, text(std::string(10, 'c')));
    std::vector<std::string> kept;
    for (const char *key : {"a", "b", "c"})
      if (cache.find(key, 1)) kept.push_back(key);
    EXPECT_EQ(kept, c.kept_after);
  }
  FeedCache small(4, 5);
  small.keep("big", 1, text(std::string(6, 'x')));
  EXPECT_FALSE(small.find("big", 1)) << "an answer larger than the whole cache isn't kept";
}

// Holds a build open until `joined` others wait for it.
void wait_for_waiters(FeedCache &cache, const std::string &key, std::size_t joined) {
  // Gives up after 10,000 sleeps of a millisecond, so a missing waiter can't hang the test.
  // Polling from inside a build works because answer doesn't hold the cache's mutex while it
  // builds.
  for (int i = 0; i < 10'000 && cache.waiting(key) < joined; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

TEST(FeedCache, RequestsAtOnceForOneGenerationShareOneBuild) {
  FeedCache cache(4, 1000);
  std::atomic<int> builds{0};
  constexpr int kRequests = 8;
  std::vector<std::future<std::shared_ptr<const std::string>>> answers;
  for (int i = 0; i < kRequests; ++i) {
    answers.push_back(std::async(std::launch::async, [&] {
      return cache.answer("ann", 7, [&] {
        ++builds;
        // The builder isn't counted as waiting, hence one less. Without this hold, late requests
        // could find the kept answer and the joining would go untested.
        wait_for_waiters(cache, "ann", kRequests - 1);
        return FeedCache::Built{text("feed at 7"), true};
      });
    }));
  }
  for (auto &answer : answers) EXPECT_EQ(*answer.get(), "feed at 7");
  EXPECT_EQ(builds.load(), 1);
  EXPECT_EQ(*cache.find("ann", 7), "feed at 7");
}

TEST(FeedCache, ABuildForAnOlderGenerationIsNeverJoined) {
  // The default bound allows at least two builds at once; with one, the newer build would queue
  // behind the gated older one forever.
  FeedCache cache(4, 1000);
  std::promise<void> release;
  auto gate = release.get_future().share();
  std::atomic<bool> older_started{false};
  auto older = std::async(std::launch::async, [&] {
    return cache.answer("ann", 7, [&] {
      older_started = true;
      gate.wait();
      return FeedCache::Built{text("feed at 7"), true};
    });
  });
  while (!older_started) std::this_thread::yield();
  auto newer = cache.answer("ann", 8, [] { return FeedCache::Built{text("feed at 8"), true}; });
  release.set_value();
  EXPECT_EQ(*newer, "feed at 8");
  EXPECT_EQ(*older.get(), "feed at 7");
  EXPECT_EQ(*cache.find("ann", 8), "feed at 8") << "the late older build doesn't replace it";
}

TEST(FeedCache, AFailedBuildFailsItsWaitersAndTheNextRequestBuildsAgain) {
  FeedCache cache(4, 1000);
  std::vector<std::future<std::shared_ptr<const std::string>>> answers;
  for (int i = 0; i < 3; ++i) {
    answers.push_back(std::async(std::launch::async, [&] {
      return cache.answer("ann", 7, [&]() -> FeedCache::Built {
        wait_for_waiters(cache, "ann", 2);
        throw std::runtime_error("disk on fire");
      });
    }));
  }
  for (auto &answer : answers) EXPECT_THROW(answer.get(), std::runtime_error);
  // The failed build is taken off the list of running builds before its waiters get the exception,
  // so this request can't join it.
  auto again = cache.answer("ann", 7, [] { return FeedCache::Built{text("feed at 7"), false}; });
  EXPECT_EQ(*again, "feed at 7");
  EXPECT_FALSE(cache.find("ann", 7)) << "a build that says so isn't kept";
}

TEST(FeedCache, NoMoreFeedsAreBuiltAtOnceThanItsBoundAndTheOthersWaitTheirTurn) {
  FeedCache cache(16, 1 << 20, 2);
  std::atomic<int> building{0}, most{0};
  std::vector<std::future<std::shared_ptr<const std::string>>> answers;
  for (int i = 0; i < 6; ++i) {
    answers.push_back(std::async(std::launch::async, [&, i] {
      // A different key per request keeps them from joining one build, so all six need a turn.
      return cache.answer("user " + std::to_string(i), 7, [&, i] {
        const int now = ++building;
        // Raises the maximum without a lock: a failed exchange reloads `seen`, and the loop ends
        // once another thread has stored a value at least as high.
        for (int seen = most.load(); now > seen && !most.compare_exchange_weak(seen, now);) {}
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        --building;
        return FeedCache::Built{text("feed of " + std::to_string(i)), true};
      });
    }));
  }
  for (int i = 0; i < 6; ++i) EXPECT_EQ(*answers[static_cast<std::size_t>(i)].get(), "feed of " + std::to_string(i));
  EXPECT_LE(most.load(), 2);
}

} // namespace
} // namespace plumdial::api
