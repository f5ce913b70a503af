// Finished feed answers, kept while the calendar data they were built from
// stands. The window asks for the same range again and again (on focus, after
// a change elsewhere, every few minutes), and building a feed means expanding
// every series in six weeks and writing each occurrence out; an answer for an
// unchanged store is the same bytes every time. Keyed by the store's
// calendar generation, so any change to any account, calendar or event makes
// every kept answer unreachable; the least recently used go first.
#pragma once

#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>

namespace plumdial::api {

class FeedCache {
public:
  // At most `max_entries` answers and `max_bytes` of them together.
  FeedCache(std::size_t max_entries, std::size_t max_bytes);

  std::shared_ptr<const std::string> find(const std::string &key, std::int64_t generation);
  void keep(const std::string &key, std::int64_t generation, std::shared_ptr<const std::string> body);

private:
  struct Entry {
    std::string key;
    std::int64_t generation;
    std::shared_ptr<const std::string> body;
  };
  void drop_oldest();

  std::mutex mutex_;
  std::size_t max_entries_;
  std::size_t max_bytes_;
  std::size_t bytes_ = 0;
  std::list<Entry> order_; // most recently used first
  std::unordered_map<std::string, std::list<Entry>::iterator> by_key_;
};

} // namespace plumdial::api
