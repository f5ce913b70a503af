// Expands one stored event into its occurrences in a window: the RRULE (read
// and iterated by libical), then EXDATE and RDATE, compared and converted
// here on wall times in the event's own zone. Overridden occurrences are the
// caller's business: it passes their recurrence ids in `overridden`.
#pragma once

#include <cstddef>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "calendar/model.hpp"
#include "calendar/zones.hpp"
#include "common/result.hpp"

namespace plumdial::calendar {

// Events whose span overlaps [from, to) are in. All-day events are judged by
// their dates against [first_day, end_day), since a date belongs to no zone.
struct Window {
  Instant from;
  Instant to;
  Days first_day;
  Days end_day;
};
// The days [first, end) as a window: all-day events by those dates, timed
// events by the instants that hold those days in any zone (local midnights
// lie between UTC−12 and UTC+14).
Window window_of_days(Days first, Days end);
// The instants [from, to) as a window; all-day events on the days around.
Window window_of_instants(Instant from, Instant to);

struct Occurrence {
  std::string recurrence_id; // the original start, in the form of EventRecord::start
  bool all_day = false;
  Days start_day{}, end_day{}; // all-day only; end exclusive
  Instant start{}, end{};      // timed only
};

// Whether a rule can be used; when not, the error says why in words a user
// can act on. Only daily and coarser rules are accepted, and none that
// repeats more than kMaxRepeatsPerDay times on one day.
Result<void> check_rule(std::string_view rrule);

// Hourly shift reminders (every hour of the day) are the densest rule a
// calendar holds; lists of minutes or seconds on top of that only make work.
inline constexpr std::size_t kMaxRepeatsPerDay = 24;
// How many times the rule repeats on a day it repeats on: the times of day
// its hour, minute and second lists make (the expansion gives every one of
// them on every day the rule picks, a BYSETPOS only choosing among days).
std::size_t repeats_per_day(std::string_view rrule);

// `floating` reads floating times. A series is walked for at most
// kMaxIterations candidate dates; further ones are dropped.
inline constexpr int kMaxIterations = 50000;
// The most occurrences one series gives in one window; the earliest are kept.
// No counted series is cut (COUNT is at most 10000), and one at
// kMaxRepeatsPerDay fills it only in a window over a year long: only a rule
// stored before rules were bounded reaches it in a feed's six weeks.
inline constexpr std::size_t kMaxOccurrences = 10000;
struct Expansion {
  std::vector<Occurrence> occurrences; // in order of their start
  bool cut = false;                    // some occurrences were dropped
  // What the series costs whoever gathers many: its occurrences, or for a
  // rule denser than rules may now be (one stored before), every date the
  // walk looked at, most of them outside the window.
  std::size_t cost = 0;
};
// Who walks a rule: the service itself for the rules calendars hold most
// (daily, weekly on weekdays, monthly on days of the month), libical for the
// rest; or libical for every rule, the reference the service's walk is
// checked against.
enum class RuleWalker { own_where_known, libical };
// Whether the service walks `rrule` (without UNTIL) itself for a series starting at `start`.
bool walks_itself(std::string_view rrule, Wall start);
Result<Expansion> expand_bounded(const EventRecord &event, const Window &window, const date::time_zone *floating,
                                 const std::set<std::string> &overridden = {},
                                 RuleWalker walker = RuleWalker::own_where_known);
// The occurrences alone, for callers that look for one of them.
Result<std::vector<Occurrence>> expand(const EventRecord &event, const Window &window, const date::time_zone *floating,
                                       const std::set<std::string> &overridden = {});

// The wall time of the last start a series can have: its last COUNTed
// occurrence, its UNTIL bound, its last extra date. Nothing when the rule runs
// on for ever or can't be read; a single event's own start.
std::optional<Wall> last_start(const EventRecord &event, RuleWalker walker = RuleWalker::own_where_known);

// The zone an event's wall times are read in: its own, else `floating`.
const date::time_zone *zone_of(const EventRecord &event, const date::time_zone *floating);
bool is_series(const EventRecord &event);
// The instant an occurrence of a timed event starting at `wall` begins: the
// event's own start keeps the pass of a repeated hour it was made in; any
// other wall time (a later occurrence of a series) means the first pass.
Instant start_instant(const EventRecord &event, Wall wall, const date::time_zone *zone);
// The exact length of a timed event (never negative).
std::chrono::seconds timed_length(const EventRecord &event, const date::time_zone *zone);

// The id an occurrence of a series gets: master id, "_", the original start
// in compact UTC (or the date for all-day series).
std::string occurrence_event_id(const std::string &master_id, const Occurrence &occurrence);

} // namespace plumdial::calendar
