// Finding a meeting time: the busy times of the user and of their guests who
// are users of this service, and the free slots among them.
//
// POST /api/google/availability with an AvailabilityQuery (accountId, from,
// to, duration, timeZone, guests, includeWeekends, dayStart, dayEnd) answers
// {complete, unavailable, slots: [{start, end}]}. Busy times of other users
// never carry what they are, only when.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "calendar/feed.hpp"
#include "calendar/zones.hpp"
#include "common/result.hpp"
#include "http/router.hpp"
#include "storage/auth_store.hpp"
#include "storage/calendar_store.hpp"

namespace plumdial::meetings {

struct Busy {
  calendar::Instant start, end;
};

struct SlotQuery {
  calendar::Instant from, to;
  int duration_minutes = 30;
  const date::time_zone *zone = nullptr;
  bool include_weekends = false;
  int day_start = 9; // hours, 0 to 23
  int day_end = 18;  // hours, 1 to 24, after day_start
};

struct Slot {
  calendar::Instant start, end;
  friend bool operator==(const Slot &, const Slot &) = default;
};

// How many slots a day offers at most, and the answer in all: a spread over
// the days rather than a wall of times on the first.
inline constexpr std::size_t kSlotsPerDay = 3;
inline constexpr std::size_t kMaxSlots = 15;

// The free slots of the query: starts on the hour and half hour of the wall
// clock in the query's zone (both instants of a repeated hour; none in a
// skipped one), within [from, to), starting at or after dayStart and ending
// by dayEnd on the same day's wall clock, overlapping no busy time. Earliest
// first, at most kSlotsPerDay a day and kMaxSlots in all.
std::vector<Slot> free_slots(std::vector<Busy> busy, const SlotQuery &query);

// The busy times of one user's calendars in [from, to): every event shown as
// busy that they haven't declined. With a memo, series walked for the same
// window before (a search asked again with other hours or length) are not
// walked again.
Result<std::vector<Busy>> busy_times(storage::CalendarStore &calendars, const std::string &user_id,
                                     const std::string &email, calendar::Instant from, calendar::Instant to,
                                     const date::time_zone *floating, calendar::SeriesMemo *memo = nullptr);

void register_availability(http::Router &router, storage::CalendarStore &calendars, storage::AuthStore &users,
                           const date::time_zone *floating);

} // namespace plumdial::meetings
