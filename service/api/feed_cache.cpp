#include "api/feed_cache.hpp"

namespace plumdial::api {

FeedCache::FeedCache(std::size_t max_entries, std::size_t max_bytes)
    : max_entries_(max_entries), max_bytes_(max_bytes) {}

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

void FeedCache::drop_oldest() {
  auto &oldest = order_.back();
  bytes_ -= oldest.body->size();
  by_key_.erase(oldest.key);
  order_.pop_back();
}

} // namespace plumdial::api
