// GET /api/google/events/details?accountId=&calendarId=&eventId=
//
// One event of the signed-in user as the editor opens it: `event` (the
// FeedEvent of that occurrence), `features` (the EventDraft members the feed
// leaves out: repeat lines, the series id of an occurrence, guests and their
// permissions, visibility, busy/free, attachments) and `etag`, the version a
// change sends back. eventId is the feed's googleEventId, as for changes.
#pragma once

#include <string_view>

#include <date/tz.h>

#include "http/router.hpp"
#include "storage/calendar_store.hpp"

namespace plumdial::api {

namespace texts {
inline constexpr std::string_view kDetailsQueryInvalid = "We couldn’t tell which event to open. Reload your calendar.";
inline constexpr std::string_view kEventMissing = "This event no longer exists. It may have been deleted elsewhere.";
inline constexpr std::string_view kDetailsUnavailable = "Couldn’t load event details.";
} // namespace texts

void register_event_details(http::Router &router, storage::CalendarStore &store, const date::time_zone *floating);

} // namespace plumdial::api
