// Event ids as the feed writes them, and the occurrence an id names.
//
// The client sends the feed's googleEventId as `eventId`:
// - a single event or a series as a whole: the row's own id;
// - an occurrence of a series: "<master id>_<original start>", the start in
//   compact UTC (20261019T070000Z) or, for all-day series, as YYYYMMDD. An
//   overridden occurrence keeps that id: the override row is found by the
//   master's uid and its recurrence id (the original start as a wall time in
//   the master's zone).
// Row ids are UUIDs (no "_"), so the last "_" splits an occurrence id.
//
// Occurrences are found by their instant, never by turning the id back into
// a wall time: an occurrence that falls into a spring-forward gap (02:30 that
// the clocks skip) starts at 03:30, and its id names that instant.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "calendar/model.hpp"
#include "calendar/recurrence.hpp"

namespace plumdial::calendar {

// What an eventId names once its rows are read.
struct Target {
  EventRecord record;                       // the single event, or the master of a series
  std::optional<std::string> recurrence_id; // set for one occurrence of a series
  std::optional<EventRecord> override_row;  // that occurrence's override, when it has one
  std::vector<EventRecord> overrides;       // every override of the series
};

std::optional<std::pair<std::string, std::string>> split_occurrence_id(const std::string &event_id);

// What an occurrence suffix names in a series.
struct OccurrenceLookup {
  enum class State { Found, Deleted, Missing } state = State::Missing;
  std::string recurrence_id; // Found: the occurrence's original start in the master's form
};
// Deleted: the series once had it (an excluded date or a cancelled
// override); Missing: it never was an occurrence of this series.
OccurrenceLookup find_occurrence(const EventRecord &master, const std::vector<EventRecord> &overrides,
                                 std::string_view suffix, const date::time_zone *floating);

// The original occurrence a recurrence id of the master names, or nothing
// when the stored text can't be read.
std::optional<Occurrence> original_occurrence(const EventRecord &master, const std::string &recurrence_id,
                                              const date::time_zone *floating);
// The feed id of the occurrence with that recurrence id.
std::string occurrence_feed_id(const EventRecord &master, const std::string &recurrence_id,
                               const date::time_zone *floating);

// The occurrence the target names, with the record it is read from and its
// feed id; for the details of one event and for the planner.
struct ResolvedOccurrence {
  const EventRecord *record;
  Occurrence occurrence;
  std::string provider_id;
  bool recurring;
};
std::optional<ResolvedOccurrence> resolve_occurrence(const Target &target, const date::time_zone *floating);

} // namespace plumdial::calendar
