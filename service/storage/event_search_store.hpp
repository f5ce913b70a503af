// Finding a user's events by their words, over every calendar they have and
// all time. The store answers candidates from its index; the caller expands
// and ranks them.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "calendar/event_search.hpp"
#include "calendar/model.hpp"
#include "common/result.hpp"

namespace plumdial::storage {

struct SearchHit {
  std::string account_id;
  calendar::EventRecord event;
  // Where the order below put it, so that a caller can stop once the rest
  // can't matter to it.
  calendar::search::Place place;
};

// The most candidates one search reads: far more than a list can show, few
// enough that ranking them stays quick however common the words are (two
// letters can match half of all events).
inline constexpr std::size_t kMaxSearchCandidates = 2000;

class EventSearchStore {
public:
  virtual ~EventSearchStore() = default;
  // The user's events (cancelled occurrences left out) holding every word of
  // `terms` in their title, location, description or guests, handed to `take`
  // one at a time until it returns false. At most `limit`, in this order:
  // those whose title is the query, then those whose title begins with it,
  // then the rest; within each, every series first (where its occurrences
  // fall is only known once expanded), then single events by how far their
  // stored start lies from `near_day` (YYYY-MM-DD), those whose start can't
  // be read first. Events after the one `take` refused are never read.
  virtual Result<void> each_search_hit(std::string_view user_id, const calendar::search::Terms &terms,
                                       std::string_view near_day, std::size_t limit,
                                       const std::function<bool(SearchHit &&)> &take) = 0;
  // All of them at once.
  Result<std::vector<SearchHit>> search_events(std::string_view user_id, const calendar::search::Terms &terms,
                                               std::string_view near_day, std::size_t limit = kMaxSearchCandidates) {
    std::vector<SearchHit> hits;
    auto done = each_search_hit(user_id, terms, near_day, limit, [&](SearchHit &&hit) {
      hits.push_back(std::move(hit));
      return true;
    });
    if (!done) return done.error();
    return hits;
  }
};

} // namespace plumdial::storage
