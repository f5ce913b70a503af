// The series-wide half of the change planner: a change applied to a whole
// series (`series`) or to an occurrence and the ones after it (`following`).
// See change_plan.hpp for what each scope means to the user.
#pragma once

#include <optional>
#include <string>

#include "calendar/change_plan.hpp"

namespace plumdial::calendar {

// One series change as the planner hands it on.
struct SeriesEdit {
  const ChangeRequest &request;
  Occurrence wanted;        // the opened occurrence's times after the change
  ResolvedOccurrence shown; // the opened occurrence as the user saw it
  std::string at;           // its recurrence id in the master's form
};

Checked<PlannedChange> rewrite_series(const SeriesEdit &edit, const Target &target, const ChangeContext &context);
Checked<PlannedChange> rewrite_following(const SeriesEdit &edit, const Target &target, const ChangeContext &context);

// Whether the recurrence id `at` is the series' first start.
bool starts_series(const EventRecord &master, const std::string &at);
// Whether one stored point of a series lies before another.
bool before(const std::string &a, const std::string &b, bool all_day);
// The series ended just before its occurrence `at`: an UNTIL of the last
// moment before it, later extra and excluded dates gone. Nothing when the
// stored times can't be read.
std::optional<EventRecord> end_before(const EventRecord &master, const std::string &at,
                                      const date::time_zone *floating);

} // namespace plumdial::calendar
