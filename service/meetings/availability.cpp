/*
 * Answers a search for meeting times. The route handler checks the request, gathers the caller's
 * busy times and then those of each guest through busy_times, and pools them in one unsorted list.
 * free_slots merges that list, tries half-hour starts day by day on the wall clock of the query's
 * zone, and keeps the earliest that fit. All comparisons with busy times are made on instants;
 * wall time only decides days and hours. A guest whose times can't be had is named in the answer
 * instead of failing it, while a failure on the caller's own calendars ends the request.
 */
#include "meetings/availability.hpp"

#include <algorithm>
#include <map>
#include <set>

#include "calendar/change_request.hpp"
#include "calendar/recurrence.hpp"
#include "common/log.hpp"
#include "common/text.hpp"
#include "http/json_route.hpp"
#include "meetings/texts.hpp"

namespace plumdial::meetings {

namespace {

using calendar::Days;
using calendar::Instant;
using calendar::Wall;
using namespace std::chrono_literals;

// A search covers at most a month and a meeting of ordinary size: enough for
// the editor's 30 days, and a bound on what one request may cost.
constexpr auto kMaxRange = std::chrono::days{31};
// Each distinct guest can cost a user lookup and a read of all their calendars.
constexpr std::size_t kMaxGuests = 50;

// Busy times sorted and merged, so that each candidate is checked against
// the one interval that could hold it.
std::vector<Busy> merged(std::vector<Busy> busy) {
  std::ranges::sort(busy, [](const Busy &a, const Busy &b) { return a.start < b.start; });
  std::vector<Busy> out;
  for (const auto &b : busy) {
    // Empty or reversed intervals hold no time and would break the ascending order of ends that
    // overlaps_any relies on.
    if (b.end <= b.start) continue;
    // Touching intervals join too: 9:00–10:00 and 10:00–11:00 become 9:00–11:00. The max keeps the
    // longer end when one interval lies inside another.
    if (!out.empty() && b.start <= out.back().end) {
      out.back().end = std::max(out.back().end, b.end);
    } else {
      out.push_back(b);
    }
  }
  return out;
}

// Needs the output of merged, whose ends ascend, for the binary search. Both bounds are exclusive:
// with 9:00–10:30 and 11:00–12:00 busy, 10:30–11:00 is free, but 10:30–11:30 finds the second
// interval and overlaps it.
bool overlaps_any(const std::vector<Busy> &busy, Instant start, Instant end) {
  // The first merged interval that ends after the start is the only one that can overlap.
  auto it = std::ranges::upper_bound(busy, start, {}, &Busy::end);
  return it != busy.end() && it->start < end;
}

// The zero milliseconds are appended as text, which relies on Instant counting whole seconds.
std::string iso(Instant instant) { return date::format("%FT%T", instant) + ".000Z"; }

} // namespace

std::vector<Slot> free_slots(std::vector<Busy> busy, const SlotQuery &q) {
  std::vector<Slot> out;
  if (!q.zone || q.to <= q.from || q.day_end <= q.day_start || q.duration_minutes <= 0) return out;
  const auto taken = merged(std::move(busy));
  const auto length = std::chrono::minutes{q.duration_minutes};
  const Days first = date::floor<date::days>(calendar::to_wall(q.from, q.zone));
  // The range excludes its end, so a search up to midnight must not open the day that begins
  // there.
  const Days last = date::floor<date::days>(calendar::to_wall(q.to - 1s, q.zone));
  for (Days day = first; day <= last && out.size() < kMaxSlots; day += date::days{1}) {
    const auto weekday = date::weekday{day};
    if (!q.include_weekends && (weekday == date::Saturday || weekday == date::Sunday)) continue;
    // With day_end 24 this is midnight of the next day, so a slot may end exactly then.
    const Wall limit = Wall{day} + std::chrono::hours{q.day_end};
    // The wall clock's order is not time's on the night the clocks go back:
    // the day's candidates are put in order of their instants first.
    std::vector<Slot> today;
    for (int minute = q.day_start * 60; minute < q.day_end * 60; minute += 30) {
      const Wall wall = Wall{day} + std::chrono::minutes{minute};
      const auto info = q.zone->get_info(date::local_seconds{wall});
      // A skipped time has no instant; a repeated one has two, and both are times a person can meet at.
      std::vector<Instant> starts;
      if (info.result == date::local_info::unique) {
        // Wall time less the offset is UTC: 02:00 at an offset of two hours is 00:00 UTC.
        starts.push_back(Instant{wall.time_since_epoch() - info.first.offset});
      } else if (info.result == date::local_info::ambiguous) {
        starts.push_back(Instant{wall.time_since_epoch() - info.first.offset});
        starts.push_back(Instant{wall.time_since_epoch() - info.second.offset});
      }
      for (const auto start : starts) {
        const Instant end = start + length;
        // The end is compared with its date, so running past midnight counts as past the limit.
        // With hours 9 to 18, an hour from 17:00 fits and one from 17:30 doesn't.
        if (start < q.from || end > q.to || calendar::to_wall(end, q.zone) > limit) continue;
        if (overlaps_any(taken, start, end)) continue;
        today.push_back({start, end});
      }
    }
    // In Berlin on 25 October 2026 the loop yields 00:00, 01:00, 00:30 and 01:30 UTC for 02:00 and
    // 02:30; cutting to three before sorting would lose 00:30.
    std::ranges::sort(today, [](const Slot &a, const Slot &b) { return a.start < b.start; });
    for (std::size_t i = 0; i < today.size() && i < kSlotsPerDay && out.size() < kMaxSlots; ++i) {
      out.push_back(today[i]);
    }
  }
  return out;
}

Result<std::vector<Busy>> busy_times(storage::CalendarStore &calendars, const std::string &user_id,
                                     const std::string &email, Instant from, Instant to,
                                     const date::time_zone *floating, calendar::SeriesMemo *memo) {
  auto held = calendars.calendars(user_id);
  if (!held) return held.error();
  const auto window = calendar::window_of_instants(from, to);
  // Rows are fetched from a day before the window to a day after it, but occurrences are worked
  // out against the window itself.
  const std::string near_from = calendar::format_date(window.first_day - date::days{1});
  const std::string near_to = calendar::format_date(window.end_day + date::days{1});
  const std::string self = text::lower(email);
  std::vector<Busy> busy;
  auto add = [&](const calendar::CalendarRecord &c, const calendar::EventRecord &row,
                 const std::set<std::string> &overridden) -> Result<void> {
    if (row.cancelled || row.transparency == "transparent") return {};
    const bool declined = std::ranges::any_of(row.attendees, [&](const calendar::Attendee &a) {
      return a.response_status == "declined" && text::lower(a.email) == self;
    });
    if (declined) return {};
    std::vector<calendar::Occurrence> walked;
    if (memo && calendar::is_series(row)) {
      // One memo serves all users of the route, so the key names user, account, calendar and row.
      auto found = memo->occurrences(user_id + '\n' + c.account_id + '\n' + c.id + '\n' + row.id, row, window, floating,
                                     overridden);
      if (!found) return found.error();
      walked = std::move(found->occurrences);
    } else {
      auto found = calendar::expand(row, window, floating, overridden);
      if (!found) return found.error();
      walked = std::move(*found);
    }
    const auto *zone = calendar::zone_of(row, floating);
    for (const auto &o : walked) {
      if (o.all_day) {
        // An all-day event runs from midnight to midnight in its zone and leaves end_day free: 14
        // to 15 October in Berlin is 22:00 UTC on the 13th to 22:00 UTC on the 14th.
        busy.push_back({calendar::to_utc(Wall{o.start_day}, zone), calendar::to_utc(Wall{o.end_day}, zone)});
      } else {
        busy.push_back({o.start, o.end});
      }
    }
    return {};
  };
  for (const auto &c : *held) {
    auto rows = calendars.events_near(user_id, c.account_id, c.id, near_from, near_to);
    if (!rows) return rows.error();
    // Collected over the whole calendar before any row is expanded, since a changed occurrence may
    // come after its series. Cancelled and declined ones are recorded too, although add gives them
    // no busy time of their own.
    std::map<std::string, std::set<std::string>> overridden;
    for (const auto &row : *rows) {
      if (!row.recurrence_id.empty()) overridden[row.uid].insert(row.recurrence_id);
    }
    for (const auto &row : *rows) {
      if (auto done = add(c, row, row.recurrence_id.empty() ? overridden[row.uid] : std::set<std::string>{}); !done) {
        return done.error();
      }
    }
  }
  return busy;
}

void register_availability(http::Router &router, storage::CalendarStore &calendars, storage::AuthStore &users,
                           const date::time_zone *floating) {
  // The handler's copy of the pointer keeps the memo alive between requests. The stores are held
  // by reference and must outlive the router.
  auto memo = std::make_shared<calendar::SeriesMemo>();
  http::route_json(
      router, http::Method::Post, "/api/google/availability",
      [&calendars, &users, floating, memo](const http::Request &request,
                                           const nlohmann::json &body) -> http::JsonResult {
        using http::JsonError;
        if (!request.caller) return JsonError{401, std::string(texts::kSignInNeeded)};
        const auto &caller = *request.caller;
        const auto refuse = [](std::string_view text) { return JsonError{400, std::string(text)}; };
        if (!body.is_object()) return refuse(texts::kSearchUnreadable);
        const auto text_of = [&](const char *name) {
          return body.contains(name) && body[name].is_string() ? body[name].get<std::string>() : std::string();
        };
        // A missing value or one of another type gives the fallback: a duration sent as the text
        // "60" searches for 30 minutes.
        const auto number_of = [&](const char *name, int fallback) {
          return body.contains(name) && body[name].is_number_integer() ? body[name].get<int>() : fallback;
        };
        auto from = calendar::parse_instant(text_of("from"));
        auto to = calendar::parse_instant(text_of("to"));
        if (!from || !to || *to <= *from) return refuse(texts::kSearchUnreadable);
        if (*to - *from > kMaxRange) return refuse(texts::kSearchTooLong);
        SlotQuery query{.from = *from,
                        .to = *to,
                        .duration_minutes = number_of("duration", 30),
                        .zone = calendar::find_zone(text_of("timeZone")),
                        .include_weekends = body.value("includeWeekends", false),
                        .day_start = number_of("dayStart", 9),
                        .day_end = number_of("dayEnd", 18)};
        if (!query.zone) return refuse(texts::kSearchZone);
        if (query.duration_minutes < 5 || query.duration_minutes > 8 * 60 || query.day_start < 0 ||
            query.day_start > 23 || query.day_end < 1 || query.day_end > 24 || query.day_end <= query.day_start) {
          return refuse(texts::kSearchHours);
        }
        std::vector<std::string> guests;
        if (body.contains("guests")) {
          if (!body["guests"].is_array() || body["guests"].size() > kMaxGuests) return refuse(texts::kSearchGuests);
          for (const auto &g : body["guests"]) {
            if (!g.is_string() || g.get<std::string>().find('@') == std::string::npos) {
              return refuse(texts::kSearchGuests);
            }
            guests.push_back(text::lower(g.get<std::string>()));
          }
        }
        auto own = busy_times(calendars, caller.user_id, caller.email, *from, *to, floating, memo.get());
        if (!own) {
          log_line("couldn’t read busy times: " + own.error().message);
          return JsonError{500, std::string(texts::kSearchFailed)};
        }
        std::vector<Busy> busy = std::move(*own);
        nlohmann::json unavailable = nlohmann::json::array();
        // Starting with the caller's address keeps their calendars from being read twice when they
        // list themselves. Guests are already lower case, so repeats in another case are dropped
        // as well.
        std::set<std::string> seen{text::lower(caller.email)};
        for (const auto &guest : guests) {
          if (!seen.insert(guest).second) continue;
          auto user = users.user_by_email(guest);
          // Only a confirmed address is someone's: an unconfirmed account could be anyone's.
          if (!user || !*user || !(*user)->email_confirmed_at) {
            unavailable.push_back(guest);
            continue;
          }
          auto theirs = busy_times(calendars, (*user)->id, (*user)->email, *from, *to, floating, memo.get());
          if (!theirs) {
            unavailable.push_back(guest);
            continue;
          }
          busy.insert(busy.end(), theirs->begin(), theirs->end());
        }
        nlohmann::json slots = nlohmann::json::array();
        for (const auto &slot : free_slots(std::move(busy), query)) {
          slots.push_back({{"start", iso(slot.start)}, {"end", iso(slot.end)}});
        }
        // Slots are offered even when complete is false; they then take no account of the guests
        // listed as unavailable.
        return http::JsonReply{
            200, {{"complete", unavailable.empty()}, {"unavailable", unavailable}, {"slots", std::move(slots)}}};
      });
}

} // namespace plumdial::meetings
