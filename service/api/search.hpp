// GET /api/google/events/search?q=<text>&date=YYYY-MM-DD
//
// The signed-in user's events holding every word of q in their title,
// location, notes or guests, over all their calendars and all time: each as
// the FeedEvent the feed would show for it (a series as its occurrence
// nearest to the date, with the feed's id). Titles that are the query come
// first, then those that begin with it, then the rest; within each, the
// nearest in time to the date's midnight first. Any text is a query: what the
// user types is only ever looked for, never read as search syntax.
#pragma once

#include <cstddef>
#include <string_view>

#include <date/tz.h>

#include "http/router.hpp"
#include "storage/calendar_store.hpp"
#include "storage/event_search_store.hpp"

namespace plumdial::api {

namespace texts {
inline constexpr std::string_view kSearchUnavailable = "We couldn’t search your calendars just now. Try again.";
} // namespace texts

// More than the palette lists: it ranks these with its own events and tasks.
inline constexpr std::size_t kMaxSearchResults = 50;

// `floating` reads floating times and places the date's midnight.
void register_event_search(http::Router &router, storage::CalendarStore &calendars,
                           storage::EventSearchStore &search_store, const date::time_zone *floating);

} // namespace plumdial::api
