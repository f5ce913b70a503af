// Finding a user's events by their words, over every calendar they have and
// all time. The store answers candidates from its index; the caller expands
// and ranks them.
#pragma once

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
};

// The most candidates one search reads: far more than a list can show, few
// enough that ranking them stays quick however common the words are (two
// letters can match half of all events).
inline constexpr std::size_t kMaxSearchCandidates = 2000;

class EventSearchStore {
public:
  virtual ~EventSearchStore() = default;
  // The user's events (cancelled occurrences left out) holding every word of
  // `terms` in their title, location, description or guests. At most `limit`:
  // those whose title is or begins with the query first, then every series
  // (where its occurrences fall is only known once expanded), then single
  // events by how far their stored start lies from `near_day` (YYYY-MM-DD).
  virtual Result<std::vector<SearchHit>> search_events(std::string_view user_id, const calendar::search::Terms &terms,
                                                       std::string_view near_day,
                                                       std::size_t limit = kMaxSearchCandidates) = 0;
};

} // namespace plumdial::storage
