// POST /api/google/events/change: create, update, delete or answer an event
// on one of the signed-in user's own calendars (an EventChangeRequest).
//
// Answers 200 with the `eventId` and `etag` the changed occurrence has in the
// feed afterwards (a client's next change to it sends those), and
// `warning` when part of the request could not be applied; otherwise 4xx
// with `error`: 400 for a request to fix, 403 for a calendar the user may
// only read, 404 for a calendar or event that isn't there (someone else's
// reads as absent), 409 when the request's etag is older than the event.
// Without an etag the last write wins. A create with a `requestId` seen
// before answers the event that request made.
#pragma once

#include <string_view>

#include <date/tz.h>

#include "calendar/change_plan.hpp"
#include "common/result.hpp"
#include "http/router.hpp"
#include "meetings/invitations.hpp"
#include "storage/calendar_store.hpp"

namespace plumdial::api {

namespace texts {
inline constexpr std::string_view kCalendarMissing =
    "We couldn’t find that calendar. Reload your calendars and try again.";
inline constexpr std::string_view kChangeFailed = "Your calendar could not save this change.";
// <name> is the calendar's name.
std::string calendar_read_only(const std::string &name);
} // namespace texts

// The user's calendar with that account and id, or nothing.
Result<std::optional<calendar::CalendarRecord>> find_calendar(storage::CalendarStore &store, std::string_view user_id,
                                                              std::string_view account_id,
                                                              std::string_view calendar_id);
// The rows an eventId names in one of the user's calendars. Without a target,
// `deleted` tells an event or occurrence that is gone (its row, or an
// excluded date) from an id that never named one.
struct FoundTarget {
  std::optional<calendar::Target> target;
  bool deleted = false;
};
Result<FoundTarget> find_target(storage::CalendarStore &store, std::string_view user_id, std::string_view account_id,
                                std::string_view calendar_id, const std::string &event_id,
                                const date::time_zone *floating);

// With invitations, changes to events with guests on a local calendar reach
// the guests, and answers their organiser.
void register_event_change(http::Router &router, storage::CalendarStore &store, const date::time_zone *floating,
                           meetings::Invitations *invitations = nullptr);

} // namespace plumdial::api
