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
// enough that ranking them stays quick however common the words are.
inline constexpr std::size_t kMaxSearchCandidates = 5000;

class EventSearchStore {
public:
  virtual ~EventSearchStore() = default;
  // The user's events (cancelled occurrences left out) holding every word of
  // `terms` in their title, location, description or guests; at most `limit`,
  // those whose title is or begins with the query first.
  virtual Result<std::vector<SearchHit>> search_events(std::string_view user_id, const calendar::search::Terms &terms,
                                                       std::size_t limit = kMaxSearchCandidates) = 0;
};

} // namespace plumdial::storage
