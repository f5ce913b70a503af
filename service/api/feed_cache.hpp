// Finished feed answers, kept while the calendar data they were built from
// stands. The window asks for the same range again and again (on focus, after
// a change elsewhere, every few minutes), and building a feed means expanding
// every series in six weeks and writing each occurrence out; an answer for an
// unchanged store is the same bytes every time. Kept under the caller's key
// (the user among other things) and that user's calendar generation, so any
// change to their accounts, calendars or events makes their kept answers
// unreachable; the least recently used go first.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <future>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>

namespace plumdial::api {

class FeedCache {
public:
  // At most `max_entries` answers and `max_bytes` of them together, and
  // `max_builds` feeds built at once. A build keeps a core busy throughout:
  // past one per core, more builds at once only take turns on the cores
  // with every other request, and a writer that loses its core while it
  // holds the store's write lock makes every other writer wait as well.
  FeedCache(std::size_t max_entries, std::size_t max_bytes, std::size_t max_builds = builds_per_core());
  static std::size_t builds_per_core();

  std::shared_ptr<const std::string> find(const std::string &key, std::int64_t generation);
  void keep(const std::string &key, std::int64_t generation, std::shared_ptr<const std::string> body);

  // The answer for `key` at `generation`: the kept one; else the one another
  // request is building for the same key and generation right now, waited
  // for; else built here with `build` (and kept when it says so). After a
  // change every open window of the user asks at once: the feed is built once
  // for all of them, not once each. A build for an older generation is never
  // joined, and a build that throws fails everyone who waited for it.
  struct Built {
    std::shared_ptr<const std::string> body;
    bool keep = true;
  };
  std::shared_ptr<const std::string> answer(const std::string &key, std::int64_t generation,
                                            const std::function<Built()> &build);
  // Keeps only the `answers` most recently used answers (when the service is quiet).
  void shrink_to(std::size_t answers);
  // Requests waiting now for a build of `key` by another (for diagnostics and tests).
  std::size_t waiting(const std::string &key);

private:
  struct Entry {
    std::string key;
    std::int64_t generation;
    std::shared_ptr<const std::string> body;
  };
  void drop_oldest();

  // Builds in their turn, first come first served: an unfair gate let some
  // requests wait seconds while later ones went ahead.
  void await_turn();
  void end_turn();
  std::mutex turns_mutex_;
  std::size_t free_builds_;
  std::deque<std::condition_variable *> queued_;
  std::mutex mutex_;
  std::size_t max_entries_;
  std::size_t max_bytes_;
  std::size_t bytes_ = 0;
  std::list<Entry> order_; // most recently used first
  std::unordered_map<std::string, std::list<Entry>::iterator> by_key_;
  struct Building {
    std::int64_t generation;
    std::shared_future<std::shared_ptr<const std::string>> body;
    std::size_t waiting = 0;
  };
  std::unordered_map<std::string, Building> building_;
};

} // namespace plumdial::api
