#include "api/feed_cache.hpp"

#include <algorithm>
#include <thread>

namespace plumdial::api {

FeedCache::FeedCache(std::size_t max_entries, std::size_t max_bytes, std::size_t max_builds)
    : free_builds_(std::max<std::size_t>(1, max_builds)), max_entries_(max_entries), max_bytes_(max_bytes) {}

// One a core, and two even on one: a single slow build never holds up every other.
std::size_t FeedCache::builds_per_core() { return std::max(2u, std::thread::hardware_concurrency()); }

void FeedCache::await_turn() {
  std::unique_lock lock(turns_mutex_);
  if (free_builds_ > 0 && queued_.empty()) {
    --free_builds_;
    return;
  }
  std::condition_variable mine;
  queued_.push_back(&mine);
  // end_turn hands the build over by taking this one off the queue.
  mine.wait(lock, [&] { return std::find(queued_.begin(), queued_.end(), &mine) == queued_.end(); });
}

void FeedCache::end_turn() {
  std::lock_guard lock(turns_mutex_);
  if (queued_.empty()) {
    ++free_builds_;
    return;
  }
  queued_.front()->notify_one();
  queued_.pop_front();
}

std::shared_ptr<const std::string> FeedCache::find(const std::string &key, std::int64_t generation) {
  std::lock_guard lock(mutex_);
  auto found = by_key_.find(key);
  if (found == by_key_.end()) return nullptr;
  if (found->second->generation != generation) {
    bytes_ -= found->second->body->size();
    order_.erase(found->second);
    by_key_.erase(found);
    return nullptr;
  }
  order_.splice(order_.begin(), order_, found->second);
  return found->second->body;
}

void FeedCache::keep(const std::string &key, std::int64_t generation, std::shared_ptr<const std::string> body) {
  if (!body || body->size() > max_bytes_ || max_entries_ == 0) return;
  std::lock_guard lock(mutex_);
  if (auto found = by_key_.find(key); found != by_key_.end()) {
    // Two requests built the same answer at once, or an older one lost the race: the
    // newer generation wins.
    if (found->second->generation > generation) return;
    bytes_ -= found->second->body->size();
    order_.erase(found->second);
    by_key_.erase(found);
  }
  bytes_ += body->size();
  order_.push_front(Entry{key, generation, std::move(body)});
  by_key_[key] = order_.begin();
  while (order_.size() > max_entries_ || bytes_ > max_bytes_) drop_oldest();
}

std::shared_ptr<const std::string> FeedCache::answer(const std::string &key, std::int64_t generation,
                                                     const std::function<Built()> &build) {
  if (auto kept = find(key, generation)) return kept;
  std::promise<std::shared_ptr<const std::string>> promise;
  bool shown = true; // to requests arriving while it is built
  {
    std::unique_lock lock(mutex_);
    auto found = building_.find(key);
    if (found != building_.end() && found->second.generation == generation) {
      auto body = found->second.body;
      ++found->second.waiting;
      lock.unlock();
      return body.get();
    }
    if (found != building_.end() && found->second.generation > generation) {
      shown = false; // a request that read the generation before a newer build began: it builds alone
    } else {
      // Ours replaces a build at an older generation: later requests join
      // ours, and that one's builder leaves ours in place.
      building_[key] = Building{generation, promise.get_future().share(), 0};
    }
  }
  const auto done = [&] {
    if (!shown) return;
    std::lock_guard lock(mutex_);
    auto found = building_.find(key);
    if (found != building_.end() && found->second.generation == generation) building_.erase(found);
  };
  try {
    await_turn();
    struct Turn {
      FeedCache &cache;
      ~Turn() { cache.end_turn(); }
    } turn{*this};
    auto built = build();
    if (built.keep) keep(key, generation, built.body);
    done();
    promise.set_value(built.body);
    return built.body;
  } catch (...) {
    done();
    promise.set_exception(std::current_exception());
    throw;
  }
}

std::size_t FeedCache::waiting(const std::string &key) {
  std::lock_guard lock(mutex_);
  auto found = building_.find(key);
  return found == building_.end() ? 0 : found->second.waiting;
}

void FeedCache::shrink_to(std::size_t answers) {
  std::lock_guard lock(mutex_);
  while (order_.size() > answers) drop_oldest();
}

void FeedCache::drop_oldest() {
  auto &oldest = order_.back();
  bytes_ -= oldest.body->size();
  by_key_.erase(oldest.key);
  order_.pop_back();
}

} // namespace plumdial::api
