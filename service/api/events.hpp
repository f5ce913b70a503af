// GET /api/google/events?date=YYYY-MM-DD[&overview=extended]
//
// The CalendarFeed of the signed-in user for that date: every account and
// calendar they have (the local account is made on their first request), the
// occurrences in the feed's range, and one error text per calendar that
// couldn't be read. `refresh` and `desktopRefresh` only make each reload's
// address unique. Every answer holds the store's current data: a finished
// answer is served again only while no account, calendar or event changed.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include <date/tz.h>

#include "http/router.hpp"
#include "storage/calendar_store.hpp"

namespace plumdial::api {

namespace texts {
inline constexpr std::string_view kDateInvalid = "Choose a date in the form 2026-10-14 to load your calendar.";
inline constexpr std::string_view kCalendarsUnavailable = "We couldn’t load your calendars. Try again.";
} // namespace texts

// `floating` reads floating times: the zone of the machine the service
// serves, which is the user's own for a local service.
// `account_errors` (optional) answers the sentences of the user's accounts
// that couldn't be read lately; it must not wait on any remote server.
using AccountErrors = std::function<std::vector<std::string>(std::string_view user_id)>;
// Answers what to call once the service has gone quiet: it lets go of what
// the feed keeps between builds that no recent build used.
std::function<void()> register_events(http::Router &router, storage::CalendarStore &store,
                                      const date::time_zone *floating, AccountErrors account_errors = {});

// The machine's zone, or UTC when it has none configured.
const date::time_zone *machine_zone();

} // namespace plumdial::api
