/*
 * Goes both ways between the stored rows of a series and the ids of its occurrences. Towards an
 * id, occurrence_from reads a row at a given start, and the id is made from the master's id and
 * that original occurrence. Back from an id, split_occurrence_id cuts off the suffix and
 * find_occurrence matches it against overrides, excluded dates and the expanded rule, in that
 * order. Text that can't be read gives an empty result or Missing, except in occurrence_feed_id,
 * which falls back to the master's id.
 */
#include "calendar/occurrence_ids.hpp"

#include <algorithm>
#include <functional>

namespace plumdial::calendar {

namespace {

// The occurrence a row gives when it starts at `start` (a wall time or date
// in the row's own form), lasting as long as the row does.
std::optional<Occurrence> occurrence_from(const EventRecord &row, const std::string &start,
                                          const date::time_zone *floating) {
  Occurrence o{.recurrence_id = start, .all_day = row.all_day};
  if (row.all_day) {
    auto first = parse_date(row.start), last = parse_date(row.end), at = parse_date(start);
    if (!first || !last || !at) return std::nullopt;
    o.start_day = *at;
    // The end is exclusive, so the 14th to the 16th lasts two days; an end on or before the start
    // still gives one.
    o.end_day = *at + std::max(date::days{1}, *last - *first);
    return o;
  }
  const auto *zone = zone_of(row, floating);
  auto at = parse_wall(start);
  // The row's own start and end must be readable too, as the length comes from the row and not
  // from `start`.
  if (!at || !zone || !parse_wall(row.start) || !parse_wall(row.end)) return std::nullopt;
  o.start = start_instant(row, *at, zone);
  o.end = o.start + timed_length(row, zone);
  return o;
}

} // namespace

std::optional<std::pair<std::string, std::string>> split_occurrence_id(const std::string &event_id) {
  auto at = event_id.rfind('_');
  // Both halves must be non-empty: "a_b" splits, while "_b", "a_" and "ab" give nothing.
  if (at == std::string::npos || at == 0 || at + 1 == event_id.size()) return std::nullopt;
  return std::pair{event_id.substr(0, at), event_id.substr(at + 1)};
}

std::optional<Occurrence> original_occurrence(const EventRecord &master, const std::string &recurrence_id,
                                              const date::time_zone *floating) {
  return occurrence_from(master, recurrence_id, floating);
}

std::string occurrence_feed_id(const EventRecord &master, const std::string &recurrence_id,
                               const date::time_zone *floating) {
  auto original = original_occurrence(master, recurrence_id, floating);
  return original ? occurrence_event_id(master.id, *original) : master.id;
}

OccurrenceLookup find_occurrence(const EventRecord &master, const std::vector<EventRecord> &overrides,
                                 std::string_view suffix, const date::time_zone *floating) {
  using State = OccurrenceLookup::State;
  if (!is_series(master)) return {};
  // Whether a stored original start (an override's recurrence id or an
  // excluded date) names the same occurrence as the suffix.
  std::function<bool(const std::string &)> names;
  Window window{};
  if (master.all_day) {
    auto time = parse_basic_time(suffix);
    auto day = time ? time->day : std::nullopt;
    if (!day) return {};
    // An unreadable stored date is an empty optional, which equals no day, so it is passed over.
    names = [day](const std::string &stored) { return parse_date(stored) == *day; };
    window = window_of_days(*day, *day + date::days{1});
  } else {
    auto time = parse_basic_time(suffix);
    auto instant = time ? time->utc : std::nullopt;
    const auto *zone = zone_of(master, floating);
    if (!instant || !zone) return {};
    // Stored starts are read with the master's zone, even those that come from an override.
    names = [&master, zone, instant](const std::string &stored) {
      auto wall = parse_wall(stored);
      return wall && start_instant(master, *wall, zone) == *instant;
    };
    // The window only limits what expand has to look at; names() still decides which result is the
    // match.
    window = window_of_instants(*instant, *instant + std::chrono::seconds{1});
  }
  // Overrides come before excluded dates, so a start found in both is Found unless its override is
  // cancelled.
  for (const auto &o : overrides) {
    if (names(o.recurrence_id)) {
      if (o.cancelled) return {State::Deleted, {}};
      return {State::Found, o.recurrence_id};
    }
  }
  if (std::ranges::any_of(master.exdates, names)) return {State::Deleted, {}};
  auto found = expand(master, window, floating);
  if (!found) return {};
  for (const auto &occurrence : *found) {
    if (names(occurrence.recurrence_id)) return {State::Found, occurrence.recurrence_id};
  }
  return {};
}

// The result's `record` points into `target`, so the Target has to outlive it.
std::optional<ResolvedOccurrence> resolve_occurrence(const Target &target, const date::time_zone *floating) {
  const auto &master = target.record;
  // A series named as a whole resolves to the occurrence at the master's own start.
  const std::string at = target.recurrence_id ? *target.recurrence_id : master.start;
  auto original = occurrence_from(master, at, floating);
  if (!original) return std::nullopt;
  if (!is_series(master)) return ResolvedOccurrence{&master, *original, master.id, false};
  // Made from the original start, so an occurrence moved from 09:00 to 11:00 keeps its 09:00 id.
  const auto provider_id = occurrence_event_id(master.id, *original);
  if (target.override_row) {
    auto own = occurrence_from(*target.override_row, target.override_row->start, floating);
    if (!own) return std::nullopt;
    return ResolvedOccurrence{&*target.override_row, *own, provider_id, true};
  }
  return ResolvedOccurrence{&master, *original, provider_id, true};
}

} // namespace plumdial::calendar
