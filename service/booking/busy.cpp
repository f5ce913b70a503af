/*
 * Works out when a booking link's owner is occupied and which slots remain. open_slots widens the
 * span of the link's windows, has busy_ranges gather calendar events and bookings in it, and hands
 * the result with the starts of the link's own bookings to compute_slots. A store error ends
 * either one, so a failed read is never taken for free time. owns_calendars stands apart: neither
 * of the others calls it.
 */
#include "booking/busy.hpp"

#include <algorithm>
#include <map>
#include <set>

#include "calendar/recurrence.hpp"

namespace plumdial::booking {

// Account and calendar id must match on the same record. An empty conflict list passes by itself,
// leaving the result to the calendar that bookings are written to.
Result<bool> owns_calendars(storage::CalendarStore &store, std::string_view user_id, const BookingSettings &settings) {
  auto calendars = store.calendars(user_id);
  if (!calendars) return calendars.error();
  const auto known = [&](const CalendarRef &ref) {
    return std::ranges::any_of(*calendars, [&](const calendar::CalendarRecord &c) {
      return c.account_id == ref.account_id && c.id == ref.calendar_id;
    });
  };
  return std::ranges::all_of(settings.conflict_calendars, known) &&
         known(CalendarRef{settings.account_id, settings.calendar_id});
}

// Ranges come back ordered by start, then end; they may overlap or repeat, as nothing merges them.
Result<std::vector<Range>> busy_ranges(storage::CalendarStore &calendars, storage::BookingStore &bookings,
                                       std::string_view user_id, const BookingSettings &settings,
                                       calendar::Instant from, calendar::Instant to) {
  std::vector<Range> busy;
  if (to <= from) return busy;
  const auto window = calendar::window_of_instants(from, to);
  const auto *zone = calendar::find_zone(settings.timezone);
  for (const auto &ref : settings.conflict_calendars) {
    auto events = calendars.events_near(user_id, ref.account_id, ref.calendar_id,
                                        calendar::format_date(window.first_day), calendar::format_date(window.end_day));
    if (!events) return events.error();
    // Filled in a pass of its own, since a changed occurrence may be listed after its series.
    // Cancelled ones count too: they add no busy time themselves but must still take their
    // occurrence out of the series.
    std::map<std::string, std::set<std::string>> overridden;
    for (const auto &event : *events) {
      if (!event.recurrence_id.empty()) overridden[event.uid].insert(event.recurrence_id);
    }
    for (const auto &event : *events) {
      if (event.cancelled || event.transparency == "transparent") continue;
      // Only the series itself skips; a changed occurrence carries a recurrence_id and gets an
      // empty set, or it would drop itself.
      const auto skip = event.recurrence_id.empty() && overridden.contains(event.uid) ? overridden[event.uid]
                                                                                      : std::set<std::string>{};
      auto occurrences = calendar::expand(event, window, zone, skip);
      if (!occurrences) continue; // an unreadable rule blocks nothing rather than the whole link
      for (const auto &o : *occurrences) {
        Range range = o.all_day ? Range{calendar::to_utc(calendar::Wall(o.start_day), zone),
                                        calendar::to_utc(calendar::Wall(o.end_day), zone)}
                                : Range{o.start, o.end};
        // Touching ends don't count: with from at 09:00, an event 08:00–09:00 is dropped, while
        // 08:30–09:15 is kept whole, not clipped.
        if (range.start < to && range.end > from) busy.push_back(range);
      }
    }
  }
  auto booked = bookings.calendar_bookings(settings.account_id, settings.calendar_id, from.time_since_epoch().count(),
                                           to.time_since_epoch().count());
  if (!booked) return booked.error();
  for (const auto &b : *booked) {
    busy.push_back(
        {calendar::Instant(std::chrono::seconds(b.start_at)), calendar::Instant(std::chrono::seconds(b.end_at))});
  }
  std::ranges::sort(busy,
                    [](const Range &a, const Range &b) { return std::tie(a.start, a.end) < std::tie(b.start, b.end); });
  return busy;
}

Result<std::vector<Range>> open_slots(storage::CalendarStore &calendars, storage::BookingStore &bookings,
                                      std::string_view user_id, std::string_view link_id,
                                      const BookingSettings &settings, calendar::Instant now) {
  if (settings.windows.empty()) return std::vector<Range>{};
  const auto rules = rules_of(settings);
  // Takes the windows to be in time order. With buffers of 15 and 10 minutes, windows from 09:00
  // to 17:00 are searched from 07:35 to 18:25, so events just outside them still reach
  // compute_slots.
  const auto from = settings.windows.front().start - rules.buffer_before - rules.buffer_after - std::chrono::hours(1);
  const auto to = settings.windows.back().end + rules.buffer_before + rules.buffer_after + std::chrono::hours(1);
  auto busy = busy_ranges(calendars, bookings, user_id, settings, from, to);
  if (!busy) return busy.error();
  std::vector<calendar::Instant> taken;
  // Without a link id, slots are computed as if the link had no bookings of its own.
  if (!link_id.empty()) {
    // A day of the link's zone lies within 26 hours of its UTC date.
    auto mine = bookings.link_bookings(link_id, (from - std::chrono::hours(26)).time_since_epoch().count(),
                                       (to + std::chrono::hours(26)).time_since_epoch().count());
    if (!mine) return mine.error();
    for (const auto &b : *mine) taken.push_back(calendar::Instant(std::chrono::seconds(b.start_at)));
  }
  return compute_slots(rules, *busy, taken, now);
}

} // namespace plumdial::booking
