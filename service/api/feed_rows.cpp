/*
 * Serves a calendar's rows by patching the ones kept from its last read, or by a full read when
 * that can't be done. read() takes an entry out of the list and keep() puts one in at the front,
 * so a caller that skips keep() leaves the next read nothing to start from. The mutex guards the
 * list and rows_, the running total of kept rows; the store is queried with it released.
 */
#include "api/feed_rows.hpp"

#include <algorithm>
#include <iterator>
#include <unordered_set>

namespace plumdial::api {

namespace {

// The newlines hold the parts apart: without them user "a" with account "bc" and user "ab" with
// account "c" would share a key.
std::string key_of(std::string_view user_id, std::string_view account_id, std::string_view calendar_id) {
  std::string key(user_id);
  key += '\n';
  key += account_id;
  key += '\n';
  key += calendar_id;
  return key;
}

// events_near's order: by stored start, then id, compared byte by byte as
// SQLite compares text.
bool before(const calendar::EventRecord &a, const calendar::EventRecord &b) {
  if (int by_start = a.start.compare(b.start); by_start != 0) return by_start < 0;
  return a.id < b.id;
}

} // namespace

FeedRows::FeedRows(std::size_t max_calendars, std::size_t max_rows)
    : max_calendars_(max_calendars), max_rows_(max_rows) {}

Result<FeedRows::Rows> FeedRows::read(storage::CalendarStore &store, std::string_view user_id,
                                      std::string_view account_id, std::string_view calendar_id,
                                      std::string_view first_day, std::string_view end_day) {
  const auto key = key_of(user_id, account_id, calendar_id);
  std::optional<Kept> kept;
  {
    std::lock_guard lock(mutex_);
    auto found = std::ranges::find(kept_, key, &Kept::key);
    if (found != kept_.end()) {
      // The rows leave the total together with their entry. Another read of this calendar before
      // keep() finds no entry and reads every row.
      rows_ -= found->rows.events.size();
      kept.emplace(std::move(*found));
      kept_.erase(found);
    }
  }
  // Rows kept for other days are let go: the log names changed rows, not the unchanged ones
  // another range would need.
  if (kept && kept->first_day == first_day && kept->end_day == end_day) {
    auto changes = store.event_changes(user_id, account_id, calendar_id, kept->rows.through, kMostChangedRows);
    if (changes && changes->complete) {
      auto &rows = kept->rows;
      if (changes->ids.empty()) {
        rows.through = changes->through;
        return std::move(rows);
      }
      auto fresh = store.events_near_among(user_id, account_id, calendar_id, first_day, end_day, changes->ids);
      if (fresh) {
        const std::unordered_set<std::string> changed(changes->ids.begin(), changes->ids.end());
        // Every changed id goes out first, so a row the fresh read doesn't return stays out. With
        // a, b, c kept, b and d changed and only d returned, the result holds a, c and d.
        std::erase_if(rows.events, [&](const calendar::EventRecord &e) { return changed.contains(e.id); });
        for (auto &e : *fresh) {
          // The binary search needs the events sorted by before(), which each insertion at this
          // place preserves.
          auto at = std::ranges::upper_bound(rows.events, e, before);
          rows.events.insert(at, std::move(e));
        }
        rows.through = changes->through;
        return std::move(rows);
      }
    }
  }
  // The point first: the rows read after it are at least as new, and what
  // changes meanwhile is read again next time.
  Rows rows;
  // On failure the point stays -1: the caller still gets its rows, but keep() will refuse them.
  if (auto changes = store.event_changes(user_id, account_id, calendar_id, -1, 0)) rows.through = changes->through;
  auto events = store.events_near(user_id, account_id, calendar_id, first_day, end_day);
  if (!events) return events.error();
  rows.events = std::move(*events);
  return rows;
}

void FeedRows::keep(std::string_view user_id, std::string_view account_id, std::string_view calendar_id,
                    std::string_view first_day, std::string_view end_day, Rows rows) {
  if (rows.through < 0 || max_calendars_ == 0 || rows.events.size() > max_rows_) return;
  auto key = key_of(user_id, account_id, calendar_id);
  std::list<Kept> dropped; // let go of outside the lock
  std::lock_guard lock(mutex_);
  // Two builds of one calendar at once: the later one's rows stand, either is current.
  if (auto found = std::ranges::find(kept_, key, &Kept::key); found != kept_.end()) {
    rows_ -= found->rows.events.size();
    dropped.splice(dropped.end(), kept_, found);
  }
  rows_ += rows.events.size();
  kept_.push_front(Kept{std::move(key), std::string(first_day), std::string(end_day), std::move(rows)});
  // The new entry is at the front and fits both limits by itself, so the loop stops before
  // reaching it.
  while (kept_.size() > max_calendars_ || rows_ > max_rows_) {
    rows_ -= kept_.back().rows.events.size();
    dropped.splice(dropped.end(), kept_, std::prev(kept_.end()));
  }
}

void FeedRows::shrink_to(std::size_t calendars) {
  // Declared before the lock, so it is destroyed after the mutex is released.
  std::list<Kept> dropped;
  std::lock_guard lock(mutex_);
  while (kept_.size() > calendars) {
    rows_ -= kept_.back().rows.events.size();
    dropped.splice(dropped.end(), kept_, std::prev(kept_.end()));
  }
}

} // namespace plumdial::api
