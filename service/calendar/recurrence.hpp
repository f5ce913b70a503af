// Expands one stored event into its occurrences in a window: the RRULE (read
// and iterated by libical), then EXDATE and RDATE, compared and converted
// here on wall times in the event's own zone. Overridden occurrences are the
// caller's business: it passes their recurrence ids in `overridden`.
#pragma once

#include <set>
#include <string>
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

struct Occurrence {
  std::string recurrence_id; // the original start, in the form of EventRecord::start
  bool all_day = false;
  Days start_day{}, end_day{}; // all-day only; end exclusive
  Instant start{}, end{};      // timed only
};

// The reason a rule can't be used, in words a user can act on; nothing when
// it can. Only daily and coarser rules are accepted.
std::optional<std::string> rule_problem(std::string_view rrule);

// `floating` reads floating times. A series is walked for at most
// kMaxIterations candidate dates; further ones are dropped.
inline constexpr int kMaxIterations = 50000;
Result<std::vector<Occurrence>> expand(const EventRecord &event, const Window &window,
                                       const date::time_zone *floating,
                                       const std::set<std::string> &overridden = {});

// The id an occurrence of a series gets: master id, "_", the original start
// in compact UTC (or the date for all-day series).
std::string occurrence_event_id(const std::string &master_id, const Occurrence &occurrence);

} // namespace plumdial::calendar
