// Row-level pieces the change planner builds with: reading and writing an
// event's times in its own form, the fields a change may carry, and new
// override rows. Pure.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "calendar/change_request.hpp"
#include "calendar/model.hpp"
#include "calendar/recurrence.hpp"

namespace plumdial::calendar {

// A point of an event in its own form: an all-day date as its midnight,
// else a wall time.
std::optional<Wall> read_point(const std::string &text, bool all_day);
std::string write_point(Wall point, bool all_day);

// When an occurrence happens, as the user sees it.
bool same_time(const Occurrence &a, const Occurrence &b);
// The request's times as an occurrence.
Occurrence requested_occurrence(const RequestTimes &times);

// Sets the row's times to start at `start` (a point of the row's new form)
// and last `length` (timed) or `days` (all-day). A timed start keeps the
// pass of a repeated hour `start_later` names; the end's pass follows from
// the exact length.
void place(EventRecord &row, Wall start, bool all_day, const date::time_zone *zone, bool start_later,
           std::chrono::seconds length, date::days days);
// Sets the row's times to exactly the occurrence's, timed ones in `zone`.
void place_exactly(EventRecord &row, const Occurrence &when, const date::time_zone *zone);

// The members of an event a change may carry besides its times, as the
// planner compares and copies them one by one.
struct EventField {
  bool (*same)(const EventRecord &, const EventRecord &);
  void (*take)(EventRecord &into, const EventRecord &from);
};
const std::vector<EventField> &event_fields();

// Every member the request carries but times and repeat lines.
void apply_details(EventRecord &event, const ChangeRequest &request);

// A new override row for the occurrence of `master` at `recurrence_id`, with
// the master's values.
EventRecord override_for(const EventRecord &master, const std::string &recurrence_id, std::string id,
                         const date::time_zone *floating);

inline EventRecord bumped(EventRecord row) {
  ++row.version;
  return row;
}

} // namespace plumdial::calendar
