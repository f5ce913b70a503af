// The appointment times a link offers: one pure function, used for the
// owner's preview, the guest's page and the check inside the transaction that
// writes a booking, so that what is offered and what is accepted can't drift
// apart.
//
// A start s is offered when
// - it lies on a duration step from the start of its window and [s, s + d)
//   fits inside the window;
// - [s − buffer before, s + d + buffer after) meets no busy range (ranges are
//   half-open: a meeting ending at 10:00 leaves a 10:00 start free);
// - s is at least the notice after now, and before the link's expiry;
// - the link holds fewer than its daily limit of bookings on the day of s,
//   days counted in the link's zone (a day of 23 or 25 hours included).
#pragma once

#include <optional>
#include <vector>

#include "booking/settings.hpp"
#include "calendar/zones.hpp"

namespace plumdial::booking {

struct Range {
  calendar::Instant start;
  calendar::Instant end;
  bool operator==(const Range &) const = default;
};

struct SlotRules {
  std::vector<Window> windows; // sorted by start, not overlapping
  std::chrono::minutes duration{30};
  std::chrono::minutes buffer_before{0};
  std::chrono::minutes buffer_after{0};
  std::chrono::minutes notice{120};
  std::optional<int> max_per_day;
  std::optional<calendar::Instant> expires_at;
  const date::time_zone *zone = nullptr;
};

SlotRules rules_of(const BookingSettings &settings);

// `busy`: every busy range of the conflict calendars and every confirmed
// booking of the booking calendar, in any order, overlapping allowed.
// `link_bookings`: the starts of this link's confirmed bookings (the daily
// limit counts them). Answers the slots in order of their start.
std::vector<Range> compute_slots(const SlotRules &rules, const std::vector<Range> &busy,
                                 const std::vector<calendar::Instant> &link_bookings, calendar::Instant now);

} // namespace plumdial::booking
