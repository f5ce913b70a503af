// The repeat lines a change carries (RRULE, EXDATE, RDATE) read into the
// stored form of an event, and the stored form written back as the lines the
// editor shows; and the rule's parts, for the planner's rewrites of COUNT and
// UNTIL.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "calendar/change_request.hpp"
#include "calendar/model.hpp"
#include "calendar/zones.hpp"

namespace plumdial::calendar {

// The client refuses more lines than this, or longer ones: what the service
// writes back always fits.
inline constexpr std::size_t kMaxRuleLines = 30;
inline constexpr std::size_t kMaxRuleLineLength = 2048;

struct Recurrence {
  std::string rrule; // without "RRULE:"
  std::vector<std::string> exdates, rdates;
};

// The lines read for an event in `zone` (nullptr: floating); dates given in
// UTC or another zone land on the event's own wall clock. Refusals are 400s
// with a sentence for the user.
Checked<Recurrence> read_recurrence_lines(const std::vector<std::string> &lines, bool all_day,
                                          const date::time_zone *zone);

// The stored form back as lines. Long date lists are split over several
// lines so that each stays within kMaxRuleLineLength.
std::vector<std::string> recurrence_lines(const EventRecord &event);

// An RRULE value as NAME=VALUE parts, in order, and back.
using RuleParts = std::vector<std::pair<std::string, std::string>>;
RuleParts rule_parts(std::string_view rrule);
std::string join_rule(const RuleParts &parts);
// The value of one part, or nothing.
std::optional<std::string> rule_part(std::string_view rrule, std::string_view name);
// The rule with one part set (appended when missing) or, for an empty
// value, removed.
std::string with_rule_part(std::string_view rrule, std::string_view name, const std::string &value);

} // namespace plumdial::calendar
